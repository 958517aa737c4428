// What kzrscan says about the system it runs on: error texts, the loaded
// library's path and file version, and which registry view and system
// directory a 32-bit process sees.
#pragma once

#include <windows.h>

#include <string>

namespace kzrscan {

// "error 2: The system cannot find the file specified." (the number alone
// when the system has no text for it).
std::string ErrorText(DWORD error);

std::wstring ModulePath(HMODULE module);

// "1.0.0.0", or empty when the file has no version resource.
std::string FileVersion(const std::wstring& path);

struct Platform {
    bool wow64 = false;
    std::string systemDirectory;  // as the system reports it to this process
};
Platform ThisPlatform();
// One line for people: which registry view and system directory are seen.
std::string Describe(const Platform& platform);

}  // namespace kzrscan
