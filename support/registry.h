// Read-only registry access. A RegKey owns one open key and closes it when it
// goes out of scope, so no path through the caller can leave a key open.
#pragma once

#include <windows.h>

#include <cstddef>

#include "support/text.h"

namespace kzr {

// The wide path of the Uninstall entries, without a trailing separator.
inline constexpr wchar_t UninstallKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The 2048-byte buffer that Uninstall values and the tool's "ExePath" are read into.
inline constexpr std::size_t TextValueUnits = 1024;

class RegKey {
public:
    // Opens `path` under `root` for reading; a key that does not open, or a
    // null path, is absent.
    RegKey(HKEY root, const wchar_t* path);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    bool IsOpen() const { return key_ != nullptr; }

    // Reads value `name` into `buffer` (its whole size offered, set afresh for
    // this query) and takes it as text. False when the value cannot be read,
    // is larger than the buffer, or the key is not open.
    template <std::size_t Units>
    bool ReadText(const wchar_t* name, WideUnit (&buffer)[Units], std::size_t& length) const {
        return ReadText(name, buffer, Units * sizeof(WideUnit), length);
    }
    // The same with the first `bufferBytes` bytes of `buffer` offered.
    bool ReadText(const wchar_t* name, WideUnit* buffer, DWORD bufferBytes, std::size_t& length) const;

private:
    HKEY key_ = nullptr;
};

}  // namespace kzr
