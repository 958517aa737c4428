// Fixtures made with the real Win32 API in the test prefix: registry keys and
// files that exist for one test and are removed afterwards.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kzr_test {

// A registry key created for one test; it and everything below it are
// deleted when the fixture ends (and also before it is made, in case an
// earlier run was cut short).
class TestKey {
public:
    TestKey(HKEY root, std::wstring path);
    ~TestKey();
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // A REG_SZ value holding `text` and its terminator.
    TestKey& Text(const wchar_t* name, const std::wstring& text);
    // A value of any type holding exactly `data`.
    TestKey& Raw(const wchar_t* name, DWORD type, const std::vector<std::uint8_t>& data);

private:
    HKEY root_;
    std::wstring path_;
    HKEY key_ = nullptr;
};

void DeleteKeyTree(HKEY root, const std::wstring& path);
bool KeyExists(HKEY root, const std::wstring& path);

// "SOFTWARE\...\Uninstall\{code}" with the code taken byte for byte.
std::wstring UninstallEntryPath(const std::string& code);

// UTF-16 text as raw value bytes, without a terminator.
std::vector<std::uint8_t> Utf16Bytes(const std::wstring& text);

// A file of `size` bytes (sparse where the file system allows), deleted when
// the fixture ends.
class TestFile {
public:
    TestFile(std::wstring path, std::uint64_t size);
    ~TestFile();
    TestFile(const TestFile&) = delete;
    TestFile& operator=(const TestFile&) = delete;
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// A directory at `path` for one test, removed when the fixture ends.
class TestDirectory {
public:
    explicit TestDirectory(std::wstring path);
    ~TestDirectory();
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Keeps a file open with no sharing, so nobody else can open it for reading.
class ExclusiveOpen {
public:
    explicit ExclusiveOpen(const std::wstring& path);
    ~ExclusiveOpen();
    ExclusiveOpen(const ExclusiveOpen&) = delete;
    ExclusiveOpen& operator=(const ExclusiveOpen&) = delete;

private:
    HANDLE handle_;
};

std::wstring SystemDirectory();
std::wstring TempDirectory();

// Record texts as tests compare them: null stays distinguishable from empty.
std::optional<std::string> Text(const char* text);
std::optional<std::wstring> Text(const wchar_t* text);

}  // namespace kzr_test
