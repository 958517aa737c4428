/*
 * Wraps the Win32 registry, file and system directory functions in kzr::win32 under their own
 * names: a wrapper checks its arguments, may fake a scripted failure, and otherwise passes the
 * call on to the real function. A mismatch fails the running test without stopping the caller.
 * Keys and files opened here sit in process-wide maps under one mutex, and later queries and
 * closes are checked against them. The log and the notes on which path may be opened next are kept
 * per thread, so recording catches only calls made on the thread that started it. A test listener
 * checks the open counts after each test.
 */
#include "support/call_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "support/text.h"
#include "support/win32.h"

namespace kzr_test {
namespace calls {
namespace {

// What may be read from each key the library opens: the value names in the
// order they are read, and the buffer size offered for each.
struct KeyRule {
    HKEY root;
    const wchar_t* path;
    bool entryOfACode;  // `path` is the prefix of "...\{code}"
    // An empty list means the key may be opened, but reading a value from it is reported.
    std::vector<std::wstring> values;
    DWORD bytes;
};

const std::wstring Uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Paths are compared with case, so the mix of SOFTWARE and Software in these rows is part of what
// is checked, although Windows ignores case in key names.
const KeyRule KeyRules[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{", true,
     {L"DisplayVersion", L"State", L"Locale", L"DisplayName"}, 2048},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelto Player", false,
     {L"DisplayVersion"}, 2048},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel\\Zelto Player", false, {L"applicationdir", L"playerVersion"}, 520},
    {HKEY_LOCAL_MACHINE, L"Software\\Ostrabel\\Zelto Player 2.1", false, {}, 0},
    {HKEY_LOCAL_MACHINE, L"Software\\Ostrabel\\Zelto Player 2.0", false, {}, 0},
    {HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel\\ZeltoForge\\General", false, {L"ExePath"}, 2048},
};
// The index follows the row order above. A row inserted before the ExePath one must change it too,
// or RegQueryValueExW would remember the text of the wrong value.
const KeyRule& ToolKeyRule = KeyRules[5];

// Returns the first row that fits, or null. A prefix row needs the path to start with the prefix
// and end in a brace: "...\Uninstall\{AB12}" fits, "...\Uninstall\{AB12}\Sub" does not. An empty
// path already fails the prefix test, so back() is not reached on it.
const KeyRule* RuleFor(HKEY root, const std::wstring& path) {
    for (const KeyRule& rule : KeyRules) {
        if (rule.root != root) continue;
        if (rule.entryOfACode ? path.rfind(rule.path, 0) == 0 && path.size() > wcslen(rule.path) && path.back() == L'}'
                              : path == rule.path)
            return &rule;
    }
    return nullptr;
}

// `rule` points into KeyRules and is null for a key that no row describes. `nextValue` is the
// index in rule->values of the read expected next.
struct OpenedKey {
    HKEY root;
    std::wstring path;
    const KeyRule* rule;
    std::size_t nextValue = 0;
};

struct OpenedFile {
    std::wstring path;
    DWORD access;
};

struct Script {
    bool armed = false;
    long target = 0;  // 0: every call
    long seen = 0;
    long failed = 0;
    Failure failure = Failure::NotImplemented;
};

// Not recursive: Find, Forget, ShouldFail and the open counts lock it themselves, so none of them
// may be called while it is held.
std::mutex mutex;  // guards everything below
std::map<HKEY, OpenedKey> keys;
std::map<HANDLE, OpenedFile> files;
// Indexed by the numeric value of Kind, so a new Kind needs a larger array here.
Script scripts[5];

std::atomic<long> most_keys_open{0};
std::atomic<long> total{0};
// Per-thread state is plain data: a thread_local with a destructor is not
// safe on every thread that this runtime starts and ends.
struct Recording {
    std::vector<std::string> log;
    std::vector<Call> calls;
};
// Goes up in RegOpenKeyExW and down in RegCloseKey on the calling thread, so it is right only if a
// key is closed on the thread that opened it.
thread_local long thread_keys_open = 0;
thread_local Recording* recording = nullptr;  // made once per recording thread
thread_local bool recording_on = false;
// The texts that a path the library opens may come from: the ExePath value
// just read, and whether the system directory was just reported.
thread_local wchar_t exe_path_read[1025];
thread_local bool system_directory_given = false;

// What the layer knows of a key or handle the library holds: false when it
// is not open.
template <typename Map>
bool Find(const Map& map, typename Map::key_type handle, typename Map::mapped_type& found) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = map.find(handle);
    if (at == map.end()) return false;
    // A copy, so the caller can go on reading it after the lock is gone, even if another thread
    // closes the handle.
    found = at->second;
    return true;
}

// Forgets a key or handle being closed: false when it was not open.
template <typename Map>
bool Forget(Map& map, typename Map::key_type handle) {
    std::lock_guard<std::mutex> lock(mutex);
    return map.erase(handle) == 1;
}

// Given out by a scripted open failure and not entered in `keys`, so a caller that queries or
// closes it afterwards is reported as using a key that is not open.
const HKEY PoisonKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x0BAD0000));

// For messages and log lines only: each UTF-16 unit from 0x80 up becomes one '?', so a surrogate
// pair shows as two.
std::string Narrow(const wchar_t* text) {
    std::string out;
    if (!text) return "(null)";
    for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}
std::string Narrow(const std::wstring& text) { return Narrow(text.c_str()); }

std::string Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

const char* RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKLM";
    if (root == HKEY_CURRENT_USER) return "HKCU";
    return "key";
}

// A non-fatal failure: the wrapper carries on after it, so one call can report several wrong
// arguments.
void Wrong(const std::string& what) { ADD_FAILURE() << what; }

// The total grows on every thread, recording or not; the log line and the Call are kept only while
// this thread records.
void Record(const std::string& line, const Call& call) {
    ++total;
    if (!recording_on) return;
    recording->log.push_back(line);
    recording->calls.push_back(call);
}

// Closes have no Kind and therefore add no Call, which is why the log can be longer than
// RecordedCalls().
void RecordClose(const std::string& line) {
    ++total;
    if (recording_on) recording->log.push_back(line);
}

// True when this call is the one (or one of those) scripted to fail.
bool ShouldFail(Kind kind, Failure& failure) {
    std::lock_guard<std::mutex> lock(mutex);
    Script& script = scripts[static_cast<int>(kind)];
    if (!script.armed) return false;
    ++script.seen;
    // With target 2, the first call makes seen 1 and goes through, the second makes it 2 and
    // fails, and the third goes through again. Target 0 skips this test, so every call fails.
    if (script.target != 0 && script.seen != script.target) return false;
    ++script.failed;
    // Written only when the result is true; callers leave `failure` uninitialized and must not
    // read it otherwise.
    failure = script.failure;
    return true;
}

// Asks Windows directly and only once, so this lookup is neither logged nor counted as the
// library's own call.
const std::wstring& SystemDirectory() {
    static const std::wstring directory = [] {
        wchar_t buffer[MAX_PATH];
        return std::wstring(buffer, ::GetSystemDirectoryW(buffer, MAX_PATH));
    }();
    return directory;
}

bool IsCodecLibrary(const std::wstring& path) {
    return path == SystemDirectory() + L"\\Zelto.dll" || path == SystemDirectory() + L"\\Zeltoc32.dll";
}

// After every test of the program: nothing left open, never two keys at once.
class BalanceCheck : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        // The highest key count is never reset, so once a thread has held two keys, every later
        // test is listed as well; the first name printed is the one to look at.
        if (KeysOpen() != 0 || FilesOpen() != 0 || MostKeysOpenAtOnce() > 1) {
            std::fprintf(stderr, "%s.%s: %ld keys and %ld files left open, %ld keys open at once\n",
                         test.test_suite_name(), test.name(), KeysOpen(), FilesOpen(), MostKeysOpenAtOnce());
            failures_.push_back(std::string(test.test_suite_name()) + "." + test.name());
        }
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        for (const std::string& name : failures_) std::fprintf(stderr, "key or handle balance broken in %s\n", name.c_str());
        // _Exit sets exit code 1 even if all tests passed, and it does not flush streams, hence
        // the fflush before it.
        if (!failures_.empty()) std::fflush(stderr), std::_Exit(1);
    }
    std::vector<std::string> failures_;
};

// Runs during static initialization, so the listener is in place without any call from main.
// GoogleTest owns the appended listener and deletes it.
const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new BalanceCheck);
    return true;
}();

}  // namespace

void StartRecording() {
    if (!recording) recording = new Recording;
    recording->log.clear();
    recording->calls.clear();
    recording_on = true;
}

// Returns a copy and leaves the recording in place, so RecordedCalls() still works until the next
// StartRecording() on this thread. A thread that never recorded gets an empty list.
std::vector<std::string> StopRecording() {
    recording_on = false;
    return recording ? recording->log : std::vector<std::string>();
}

std::vector<Call> RecordedCalls() { return recording ? recording->calls : std::vector<Call>(); }

const char* Describe(Kind kind) {
    switch (kind) {
    case Kind::OpenKey: return "RegOpenKeyExW";
    case Kind::QueryValue: return "RegQueryValueExW";
    case Kind::CreateFile: return "CreateFileW";
    case Kind::FileSize: return "GetFileSize";
    case Kind::SystemDirectory: return "GetSystemDirectoryW";
    }
    return "?";
}

const char* Describe(Failure failure) {
    switch (failure) {
    case Failure::AccessDenied: return "ERROR_ACCESS_DENIED";
    case Failure::NotImplemented: return "ERROR_CALL_NOT_IMPLEMENTED";
    case Failure::MoreData: return "ERROR_MORE_DATA";
    case Failure::SharingViolation: return "ERROR_SHARING_VIOLATION";
    case Failure::SizeUnreadable: return "INVALID_FILE_SIZE with ERROR_ACCESS_DENIED";
    case Failure::DirectoryFillsBuffer: return "520, the buffer full";
    case Failure::DirectoryTooLong: return "a directory longer than the buffer";
    }
    return "?";
}

// Replaces the whole script of this kind and restarts its counts, so two live objects of the same
// kind would disturb each other.
FailingCalls::FailingCalls(Kind kind, long n, Failure failure) : kind_(kind) {
    std::lock_guard<std::mutex> lock(mutex);
    Script& script = scripts[static_cast<int>(kind)];
    script = Script{true, n, 0, 0, failure};
}

// Only disarms; the counts stay until the next script of this kind.
FailingCalls::~FailingCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    scripts[static_cast<int>(kind_)].armed = false;
}

long FailingCalls::Failed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return scripts[static_cast<int>(kind_)].failed;
}

long KeysOpen() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<long>(keys.size());
}

long FilesOpen() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<long>(files.size());
}

long MostKeysOpenAtOnce() { return most_keys_open.load(); }
long Total() { return total.load(); }

}  // namespace calls
}  // namespace kzr_test

namespace kzr {
namespace win32 {

using namespace kzr_test::calls;

LONG RegOpenKeyExW(HKEY root, const wchar_t* path, DWORD options, REGSAM access, HKEY* key) {
    const std::wstring where = path ? path : L"";
    const KeyRule* rule = RuleFor(root, where);
    if (!path) Wrong("RegOpenKeyExW: null path");
    if (!rule) Wrong(std::string("RegOpenKeyExW: ") + RootName(root) + " \"" + Narrow(where) + "\" is no key the library reads");
    if (options != 0) Wrong("RegOpenKeyExW: options " + Hex(options) + ", expected 0");
    if (access != KEY_READ) Wrong("RegOpenKeyExW: access " + Hex(access) + ", expected KEY_READ (0x20019)");
    if (!key) Wrong("RegOpenKeyExW: no place for the key");

    const Call call{Kind::OpenKey, root, where, L"", 0};
    const std::string line = std::string("open ") + RootName(root) + " " + Narrow(where);
    Failure failure;
    if (ShouldFail(Kind::OpenKey, failure)) {
        if (key) *key = PoisonKey;  // Windows leaves nothing usable there
        const LONG error = failure == Failure::AccessDenied ? ERROR_ACCESS_DENIED : ERROR_CALL_NOT_IMPLEMENTED;
        SetLastError(static_cast<DWORD>(error));
        Record(line + ": absent", call);
        return error;
    }
    // The leading :: reaches the real API; without it the wrapper would call itself.
    const LONG result = ::RegOpenKeyExW(root, path, options, access, key);
    if (result == ERROR_SUCCESS) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Entered even when no rule matched, so that the later close still balances.
            keys[*key] = OpenedKey{root, where, rule};
        }
        const long mine = ++thread_keys_open;
        long seen = most_keys_open.load();
        // Raises the shared maximum without a lock. A failed exchange reloads `seen`, and the loop
        // ends once another thread has stored a value at least as high.
        while (mine > seen && !most_keys_open.compare_exchange_weak(seen, mine)) {
        }
    }
    Record(line + (result == ERROR_SUCCESS ? ": open" : ": absent"), call);
    return result;
}

LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    const std::wstring valueName = name ? name : L"";
    OpenedKey opened{};
    const bool isOpen = Find(keys, key, opened);
    // Moves the position on in the map while `opened` keeps the old one for the checks below. For
    // {applicationdir, playerVersion} the first read sees 0, the second 1, and a third sees 2 and
    // is reported. A failed read moves on too, so asking for the same value again counts as a
    // mismatch.
    if (isOpen) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto at = keys.find(key);
        if (at != keys.end()) ++at->second.nextValue;
    }
    if (!isOpen) Wrong("RegQueryValueExW: key " + Hex(reinterpret_cast<ULONG_PTR>(key)) + " is not open");
    if (reserved) Wrong("RegQueryValueExW: reserved is not null");
    if (!type || !data || !size) Wrong("RegQueryValueExW: no place for the type, the data or the size");
    if (isOpen && opened.rule) {
        const std::vector<std::wstring>& names = opened.rule->values;
        if (opened.nextValue >= names.size())
            Wrong("RegQueryValueExW: \"" + Narrow(valueName) + "\" read from \"" + Narrow(opened.path) +
                  "\", which has no further value to read");
        else if (valueName != names[opened.nextValue])
            Wrong("RegQueryValueExW: value \"" + Narrow(valueName) + "\", expected \"" +
                  Narrow(names[opened.nextValue]) + "\"");
        // Windows overwrites *size with the length it found, so the caller has to set it again
        // before each query.
        if (size && *size != opened.rule->bytes)
            Wrong("RegQueryValueExW: size " + std::to_string(*size) + " offered for \"" + Narrow(valueName) +
                  "\", expected " + std::to_string(opened.rule->bytes));
    }
    const DWORD offered = size ? *size : 0;
    const bool toolPath = isOpen && opened.rule == &ToolKeyRule;
    // Cleared by every query, so only the latest one can allow a path in CreateFileW.
    exe_path_read[0] = 0;

    const Call call{Kind::QueryValue, opened.root, opened.path, valueName, 0};
    const std::string line = "query " + Narrow(valueName) + " " + std::to_string(offered);
    Failure failure;
    if (ShouldFail(Kind::QueryValue, failure)) {
        // With 2048 bytes offered, all of them become 'Z' and the size comes back as 2050, so a
        // caller that took it for the length of the data would read past its buffer.
        if (failure == Failure::MoreData && data && size) {
            // Windows may have written part of the data; the size is what it needs.
            for (DWORD i = 0; i < offered; ++i) data[i] = 'Z';
            *size = offered + 2;
        }
        const LONG error = failure == Failure::MoreData ? ERROR_MORE_DATA : ERROR_CALL_NOT_IMPLEMENTED;
        if (error == ERROR_CALL_NOT_IMPLEMENTED) SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        Record(line + ": missing", call);
        return error;
    }
    if (!isOpen) return ERROR_INVALID_HANDLE;
    const LONG result = ::RegQueryValueExW(key, name, reserved, type, data, size);
    if (result == ERROR_SUCCESS && toolPath) {
        const auto* units = reinterpret_cast<const kzr::WideUnit*>(data);
        std::size_t length = kzr::ValueTextLength(units, *size < offered ? *size : offered);
        // Leaves room for the terminator: 2048 bytes are 1024 units, and the array holds 1025.
        if (length > 1024) length = 1024;
        for (std::size_t i = 0; i < length; ++i) exe_path_read[i] = units[i];
        exe_path_read[length] = 0;
    }
    Record(line + (result == ERROR_SUCCESS ? ": read" : ": missing"), call);
    return result;
}

LONG RegCloseKey(HKEY key) {
    RecordClose("close");
    // Forgotten before the real close, because Windows may give the same value to another thread
    // at once, and a later erase would drop that new entry. An unknown key is not passed on to
    // Windows.
    if (!Forget(keys, key)) {
        Wrong("RegCloseKey: key " + Hex(reinterpret_cast<ULONG_PTR>(key)) + " is not open");
        return ERROR_INVALID_HANDLE;
    }
    --thread_keys_open;
    return ::RegCloseKey(key);
}

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
    const std::wstring where = path ? path : L"";
    if (access != 0 && access != GENERIC_READ)
        Wrong("CreateFileW: access " + Hex(access) + ", expected 0 or GENERIC_READ");
    if (share != FILE_SHARE_READ) Wrong("CreateFileW: share mode " + Hex(share) + ", expected FILE_SHARE_READ");
    if (security) Wrong("CreateFileW: security attributes given");
    if (disposition != OPEN_EXISTING) Wrong("CreateFileW: disposition " + Hex(disposition) + ", expected OPEN_EXISTING");
    if (flags != FILE_ATTRIBUTE_NORMAL)
        Wrong("CreateFileW: flags " + Hex(flags) + ", expected FILE_ATTRIBUTE_NORMAL");
    if (templateFile) Wrong("CreateFileW: template file given");
    // Tested first because an empty path would equal a cleared exe_path_read. Otherwise a codec
    // library needs a system directory reported on this thread, and any other path must equal the
    // ExePath just read. Neither note is used up by an open, so the same file may be opened again.
    if (where.empty()) Wrong("CreateFileW: empty path");
    else if (!(IsCodecLibrary(where) && system_directory_given) && where != exe_path_read)
        Wrong("CreateFileW: \"" + Narrow(where) +
              "\" is neither a library in the system directory just reported nor the ExePath just read");

    const Call call{Kind::CreateFile, nullptr, where, L"", access};
    char mode[64];
    std::snprintf(mode, sizeof mode, "file %s share %lu ", access == GENERIC_READ ? "read" : access == 0 ? "none" : "?",
                  share);
    const std::string line = mode + Narrow(where);
    Failure failure;
    if (ShouldFail(Kind::CreateFile, failure)) {
        SetLastError(failure == Failure::SharingViolation ? ERROR_SHARING_VIOLATION : ERROR_CALL_NOT_IMPLEMENTED);
        Record(line + ": absent", call);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> lock(mutex);
        files[file] = OpenedFile{where, access};
    }
    Record(line + (file != INVALID_HANDLE_VALUE ? ": open" : ": absent"), call);
    return file;
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
    OpenedFile opened{};
    const bool isOpen = Find(files, file, opened);
    if (!isOpen) Wrong("GetFileSize: handle " + Hex(reinterpret_cast<ULONG_PTR>(file)) + " is not open");
    else if (opened.access != GENERIC_READ) Wrong("GetFileSize: handle of \"" + Narrow(opened.path) + "\" opened without GENERIC_READ");
    if (!high) Wrong("GetFileSize: no place for the high 32 bits");

    // Logged before the outcome is known, so this line carries no result, unlike those for opens
    // and queries.
    Record("size", Call{Kind::FileSize, nullptr, opened.path, L"", opened.access});
    Failure failure;
    if (ShouldFail(Kind::FileSize, failure)) {
        if (high) *high = 0;
        // INVALID_FILE_SIZE can also be the low half of a real size, so callers need the last
        // error to tell the two apart.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_SIZE;
    }
    return ::GetFileSize(file, high);
}

BOOL CloseHandle(HANDLE handle) {
    RecordClose("closefile");
    // Same order as in RegCloseKey: the entry goes before the handle value can be reused.
    if (!Forget(files, handle)) {
        Wrong("CloseHandle: handle " + Hex(reinterpret_cast<ULONG_PTR>(handle)) + " is not open");
        return FALSE;
    }
    return ::CloseHandle(handle);
}

UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) {
    if (!buffer) Wrong("GetSystemDirectoryW: null buffer");
    if (size != 520) Wrong("GetSystemDirectoryW: buffer of " + std::to_string(size) + " units, expected 520");
    Record("sysdir " + std::to_string(size), Call{Kind::SystemDirectory, nullptr, L"", L"", 0});
    // Withdrawn before the outcome is known, so after a failed call a codec library path is no
    // longer accepted.
    system_directory_given = false;
    Failure failure;
    if (ShouldFail(Kind::SystemDirectory, failure)) {
        if (failure == Failure::NotImplemented) {
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return 0;
        }
        // Both long results overwrite the whole buffer. For 520 units the return value is 520 or
        // 1040, and neither passes the length < size test used below for a real result.
        if (buffer)
            for (UINT i = 0; i < size; ++i) buffer[i] = L'Q';  // no terminator
        return failure == Failure::DirectoryFillsBuffer ? size : size * 2;
    }
    const UINT length = ::GetSystemDirectoryW(buffer, size);
    // On success Windows returns the length without the terminator, which is below `size`; a value
    // above it is the size needed, and 0 is failure.
    system_directory_given = length != 0 && length < size;
    return length;
}

}  // namespace win32
}  // namespace kzr
