/*
 * Opens, reads and closes one registry key through the win32 seam, and turns a value's raw bytes
 * into a text length.
 */
#include "support/registry.h"

#include "support/win32.h"

namespace kzr {

RegKey::RegKey(HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    if (path && win32::RegOpenKeyExW(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS) key_ = key;
}

RegKey::~RegKey() {
    if (key_) win32::RegCloseKey(key_);
}

bool RegKey::ReadText(const wchar_t* name, WideUnit* buffer, DWORD bufferBytes,
                      std::size_t& length) const {
    if (!key_) return false;
    DWORD type = 0;
    DWORD size = bufferBytes;
    if (win32::RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    // Capped at the bytes offered, so a larger reported size cannot send ValueTextLength past the
    // buffer.
    length = ValueTextLength(buffer, size < bufferBytes ? size : bufferBytes);
    return true;
}

}  // namespace kzr
