// The Win32 calls the library makes, gathered behind one seam. The library's
// build forwards each straight to the system; the test build links a layer
// that counts the calls and the keys and handles still open.
#pragma once

#include <windows.h>

namespace kzr {
namespace win32 {

LONG RegOpenKeyExW(HKEY root, const wchar_t* path, DWORD options, REGSAM access, HKEY* key);
LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegCloseKey(HKEY key);
HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, DWORD* high);
BOOL CloseHandle(HANDLE handle);
UINT GetSystemDirectoryW(wchar_t* buffer, UINT size);

}  // namespace win32
}  // namespace kzr
