/*
 * Sets up registry keys, files and directories for tests and removes them in destructors. The
 * calls go straight to Win32, not through the kzr::win32 wrappers, so they are neither logged nor
 * counted. Setup errors throw, while cleanup results are ignored.
 */
#include "support/fixtures.h"

#include <stdexcept>

namespace kzr_test {

// A missing key is no error here; the second call removes the key itself if it is still there.
void DeleteKeyTree(HKEY root, const std::wstring& path) { RegDeleteTreeW(root, path.c_str()); RegDeleteKeyW(root, path.c_str()); }

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TestKey::TestKey(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
    DeleteKeyTree(root_, path_);
    // Missing parent keys are created too, but the destructor removes only this key and what lies
    // below it.
    if (RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create test key");
}

TestKey::~TestKey() {
    // Closed first, since a deleted key lingers until its last handle is gone.
    RegCloseKey(key_);
    DeleteKeyTree(root_, path_);
}

TestKey& TestKey::Text(const wchar_t* name, const std::wstring& text) {
    std::vector<std::uint8_t> data = Utf16Bytes(text);
    // Two zero bytes make one UTF-16 terminator: "2.1" is stored as 8 bytes.
    data.push_back(0);
    data.push_back(0);
    return Raw(name, REG_SZ, data);
}

TestKey& TestKey::Raw(const wchar_t* name, DWORD type, const std::vector<std::uint8_t>& data) {
    if (RegSetValueExW(key_, name, 0, type, data.data(), static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set test value");
    return *this;
}

std::wstring UninstallEntryPath(const std::string& code) {
    std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{";
    // Through unsigned char, byte 0xE9 becomes U+00E9 and is not sign-extended to 0xFFE9.
    for (unsigned char c : code) path += static_cast<wchar_t>(c);
    return path + L"}";
}

std::vector<std::uint8_t> Utf16Bytes(const std::wstring& text) {
    std::vector<std::uint8_t> bytes;
    for (wchar_t unit : text) {
        // Low byte first: U+20AC becomes AC 20.
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

TestFile::TestFile(std::wstring path, std::uint64_t size) : path_(std::move(path)) {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create test file");
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // Moves the end of the file without writing data, so sizes above 4 GB are practical.
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!sized) throw std::runtime_error("cannot size test file");
}

TestFile::~TestFile() { DeleteFileW(path_.c_str()); }

TestDirectory::TestDirectory(std::wstring path) : path_(std::move(path)) {
    if (!CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot create test directory");
}

// Removes only an empty directory, so fixtures inside it must be destroyed first.
TestDirectory::~TestDirectory() { RemoveDirectoryW(path_.c_str()); }

// Declare it after the TestFile it holds: the file cannot be deleted while this handle is open.
ExclusiveOpen::ExclusiveOpen(const std::wstring& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold test file");
}

ExclusiveOpen::~ExclusiveOpen() { CloseHandle(handle_); }

std::wstring SystemDirectory() {
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, n);
}

// Unlike SystemDirectory(), the result ends in a backslash.
std::wstring TempDirectory() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    return std::wstring(buffer, n);
}

std::optional<std::string> Text(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

std::optional<std::wstring> Text(const wchar_t* text) {
    if (!text) return std::nullopt;
    return std::wstring(text);
}

}  // namespace kzr_test
