/*
 * Forwards each call of the seam, arguments unchanged, to the system function of the same name and
 * returns its result untouched.
 */
#include "support/win32.h"

namespace kzr {
namespace win32 {

LONG RegOpenKeyExW(HKEY root, const wchar_t* path, DWORD options, REGSAM access, HKEY* key) {
    // The leading :: selects the system's function; without it the name would resolve to this
    // wrapper, which would call itself without end. The same holds for the wrappers below.
    return ::RegOpenKeyExW(root, path, options, access, key);
}

LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size) {
    return ::RegQueryValueExW(key, name, reserved, type, data, size);
}

LONG RegCloseKey(HKEY key) { return ::RegCloseKey(key); }

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    return ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
}

DWORD GetFileSize(HANDLE file, DWORD* high) { return ::GetFileSize(file, high); }

BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }

}  // namespace win32
}  // namespace kzr
