/*
 * Asks Windows about errors, modules, file versions and the platform, and turns the answers into
 * text for output. A failed query gives a shorter or empty string instead of an exception. The
 * functions stand alone, except that Describe words what ThisPlatform filled in.
 */
#include "system_text.h"

#include <vector>

#include "text_out.h"

namespace kzrscan {

std::string ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    // The system allocates the buffer, hence the LocalFree once the text is copied. Inserts such
    // as %1 stay as they are, since no arguments are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : std::wstring();
    if (text) LocalFree(text);
    // System messages end in a line break, which would split the caller's line.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    const std::string number = "error " + std::to_string(error);
    return message.empty() ? number : number + ": " + Utf8(message.c_str());
}

std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        // A return equal to the buffer size means the path was cut off, so the buffer doubles, 260
        // to 520 and so on. Failure returns 0 and gives an empty path.
        if (n < path.size()) return path.substr(0, n);
        path.resize(path.size() * 2);
    }
}

std::string FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "";
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || infoSize < sizeof *info)
        return "";
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

Platform ThisPlatform() {
    Platform platform;
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
    // Looked up at run time, so a system without this export still works and reports wow64 as
    // false.
    auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    platform.wow64 = isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
    wchar_t directory[MAX_PATH];
    const UINT n = GetSystemDirectoryW(directory, MAX_PATH);
    // A result of MAX_PATH or more is a required size, not a length written, so it gives an empty
    // string, as 0 does.
    platform.systemDirectory = n && n < MAX_PATH ? Utf8(std::wstring(directory, n).c_str()) : "";
    return platform;
}

std::string Describe(const Platform& platform) {
    if (platform.wow64)
        return "WoW64: yes, a 32-bit process on 64-bit Windows: it sees the 32-bit registry view (WOW6432Node) "
               "and " + platform.systemDirectory + " redirected to SysWOW64";
    return "WoW64: no, 32-bit Windows: the native registry view and the system directory " + platform.systemDirectory;
}

}  // namespace kzrscan
