#include "support/call_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "support/win32.h"

namespace kzr_test {
namespace calls {
namespace {

std::atomic<long> keys_open{0};
std::atomic<long> files_open{0};
std::atomic<long> most_keys_open{0};
std::atomic<long> total{0};
thread_local long thread_keys_open = 0;
thread_local bool recording = false;
thread_local std::vector<std::string>* log = nullptr;

std::string Narrow(const wchar_t* text) {
    std::string out;
    if (!text) return "(null)";
    for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

const char* RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKLM";
    if (root == HKEY_CURRENT_USER) return "HKCU";
    return "key";
}

void Record(const std::string& line) {
    ++total;
    if (recording && log) log->push_back(line);
}

void KeyOpened() {
    ++keys_open;
    const long mine = ++thread_keys_open;
    long seen = most_keys_open.load();
    while (mine > seen && !most_keys_open.compare_exchange_weak(seen, mine)) {
    }
}

// After every test of the program: nothing left open, never two keys at once.
class BalanceCheck : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        if (KeysOpen() != 0 || FilesOpen() != 0 || MostKeysOpenAtOnce() > 1) {
            std::fprintf(stderr, "%s.%s: %ld keys and %ld files left open, %ld keys open at once\n",
                         test.test_suite_name(), test.name(), KeysOpen(), FilesOpen(), MostKeysOpenAtOnce());
            failures_.push_back(std::string(test.test_suite_name()) + "." + test.name());
        }
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        for (const std::string& name : failures_) std::fprintf(stderr, "key or handle balance broken in %s\n", name.c_str());
        if (!failures_.empty()) std::fflush(stderr), std::_Exit(1);
    }
    std::vector<std::string> failures_;
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new BalanceCheck);
    return true;
}();

}  // namespace

void StartRecording() {
    static thread_local std::vector<std::string> lines;
    lines.clear();
    log = &lines;
    recording = true;
}

std::vector<std::string> StopRecording() {
    recording = false;
    return log ? *log : std::vector<std::string>();
}

long KeysOpen() { return keys_open.load(); }
long FilesOpen() { return files_open.load(); }
long MostKeysOpenAtOnce() { return most_keys_open.load(); }
long Total() { return total.load(); }

}  // namespace calls
}  // namespace kzr_test

namespace kzr {
namespace win32 {

using namespace kzr_test::calls;

LONG RegOpenKeyExW(HKEY root, const wchar_t* path, DWORD options, REGSAM access, HKEY* key) {
    const LONG result = ::RegOpenKeyExW(root, path, options, access, key);
    if (result == ERROR_SUCCESS) KeyOpened();
    Record(std::string("open ") + RootName(root) + " " + Narrow(path) + (result == ERROR_SUCCESS ? ": open" : ": absent"));
    return result;
}

LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    const DWORD offered = *size;
    const LONG result = ::RegQueryValueExW(key, name, reserved, type, data, size);
    Record("query " + Narrow(name) + " " + std::to_string(offered) + (result == ERROR_SUCCESS ? ": read" : ": missing"));
    return result;
}

LONG RegCloseKey(HKEY key) {
    --keys_open;
    --thread_keys_open;
    Record("close");
    return ::RegCloseKey(key);
}

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
    const HANDLE file = ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE) ++files_open;
    char mode[64];
    std::snprintf(mode, sizeof mode, "file %s share %lu", access == GENERIC_READ ? "read" : access == 0 ? "none" : "?",
                  share);
    Record(std::string(mode) + " " + Narrow(path) + (file != INVALID_HANDLE_VALUE ? ": open" : ": absent"));
    return file;
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
    Record("size");
    return ::GetFileSize(file, high);
}

BOOL CloseHandle(HANDLE handle) {
    --files_open;
    Record("closefile");
    return ::CloseHandle(handle);
}

UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) {
    Record("sysdir " + std::to_string(size));
    return ::GetSystemDirectoryW(buffer, size);
}

}  // namespace win32
}  // namespace kzr
