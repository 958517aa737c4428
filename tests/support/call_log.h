// The test build's layer over the library's Win32 calls. It holds every call
// to the arguments the library must pass (the root and exact path of each
// key, options 0 and KEY_READ, the value names in order with the buffer size
// set afresh, the file opening modes, the system directory's 520 units, no
// key or handle used once closed) and fails the running test, naming the call
// and the argument, when one differs. It counts the keys and handles still
// open, keeps a log of the calls while recording, and can make the platform
// fail a chosen call the way Windows fails it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kzr_test {
namespace calls {

// Starts a fresh log of the calls made on this thread.
void StartRecording();
// Stops recording and hands back the log, one line per call, such as
// "open HKLM SOFTWARE\Ostrabel\Zelto Player: absent" or "query State 2048: read".
std::vector<std::string> StopRecording();

enum class Kind { OpenKey, QueryValue, CreateFile, FileSize, SystemDirectory };

// One recorded call as the failure sweep needs it: what it asked about.
struct Call {
    Kind kind;
    HKEY root = nullptr;      // OpenKey, QueryValue: the key's root
    std::wstring path;        // the key's path, or the file's path
    std::wstring valueName;   // QueryValue
    DWORD access = 0;         // CreateFile
};
// The calls of the last recording, of the kinds above, in order.
std::vector<Call> RecordedCalls();

// How a call fails, each as Windows reports it.
enum class Failure {
    AccessDenied,       // RegOpenKeyExW: ERROR_ACCESS_DENIED
    NotImplemented,     // any kind: ERROR_CALL_NOT_IMPLEMENTED, as a function that cannot be bound
    MoreData,           // RegQueryValueExW: ERROR_MORE_DATA, the size needed given back
    SharingViolation,   // CreateFileW: INVALID_HANDLE_VALUE, last error ERROR_SHARING_VIOLATION
    SizeUnreadable,     // GetFileSize: INVALID_FILE_SIZE, last error ERROR_ACCESS_DENIED
    DirectoryFillsBuffer,  // GetSystemDirectoryW: 520, the buffer full and unterminated
    DirectoryTooLong,      // GetSystemDirectoryW: the larger size it would need
};
const char* Describe(Kind kind);
const char* Describe(Failure failure);

// While it lives, the n-th call of `kind` from now (counting on every thread)
// fails with `failure`; n = 0 fails every call of that kind.
class FailingCalls {
public:
    FailingCalls(Kind kind, long n, Failure failure);
    ~FailingCalls();
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;
    long Failed() const;  // calls failed so far

private:
    Kind kind_;
};

// Over the whole process.
long KeysOpen();
long FilesOpen();
long MostKeysOpenAtOnce();  // on any one thread
long Total();               // calls made so far

}  // namespace calls
}  // namespace kzr_test
