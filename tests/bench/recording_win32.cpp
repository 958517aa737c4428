/*
 * Implements the kzr::win32 seam for the benchmark: each wrapper hands its call to Record, then
 * forwards it, so a scan behaves as usual while its calls gather in one shared list.
 * StartRecording empties the list and StopRecording returns a copy of it. Replay calls the system
 * directly, past the wrappers, so replayed calls are not recorded. The shared flag and list have
 * no lock, so recording belongs to one thread.
 */
#include "recording_win32.h"

#include "support/win32.h"

namespace kzr_bench {
namespace {

bool recording = false;
std::vector<Call> calls;

void Record(Call::Kind kind, HKEY root = nullptr, const wchar_t* text = nullptr, DWORD number = 0) {
    // The text is copied, as the caller's string may be gone by the time of Replay; null becomes
    // an empty text.
    if (recording) calls.push_back(Call{kind, root, text ? text : L"", number});
}

}  // namespace

void StartRecording() {
    calls.clear();
    recording = true;
}

std::vector<Call> StopRecording() {
    recording = false;
    return calls;
}

void Replay(const std::vector<Call>& sequence) {
    // One slot each for key and file, so a sequence must not hold two of a kind open at once.
    HKEY key = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    BYTE data[2048];
    wchar_t directory[520];
    for (const Call& call : sequence) {
        switch (call.kind) {
        case Call::OpenKey:
            ::RegOpenKeyExW(call.root, call.text.c_str(), 0, KEY_READ, &key);
            break;
        case Call::QueryValue: {
            DWORD type = 0;
            // Set again for each query because the system overwrites it; a recorded size must fit
            // the 2048 bytes of `data`.
            DWORD size = call.number;
            ::RegQueryValueExW(key, call.text.c_str(), nullptr, &type, data, &size);
            break;
        }
        case Call::CloseKey:
            ::RegCloseKey(key);
            break;
        case Call::OpenFile:
            file = ::CreateFileW(call.text.c_str(), call.number, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
        case Call::FileSize: {
            DWORD high = 0;
            ::GetFileSize(file, &high);
            break;
        }
        case Call::CloseFile:
            ::CloseHandle(file);
            break;
        case Call::SystemDirectory:
            ::GetSystemDirectoryW(directory, 520);
            break;
        }
    }
}

}  // namespace kzr_bench

namespace kzr {
namespace win32 {

using kzr_bench::Call;
using kzr_bench::Record;

LONG RegOpenKeyExW(HKEY root, const wchar_t* path, DWORD options, REGSAM access, HKEY* key) {
    Record(Call::OpenKey, root, path);
    return ::RegOpenKeyExW(root, path, options, access, key);
}

LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    // Read before forwarding, while *size still holds the size offered and not the size delivered.
    Record(Call::QueryValue, nullptr, name, *size);
    return ::RegQueryValueExW(key, name, reserved, type, data, size);
}

LONG RegCloseKey(HKEY key) {
    Record(Call::CloseKey);
    return ::RegCloseKey(key);
}

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
    Record(Call::OpenFile, nullptr, path, access);
    return ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
    Record(Call::FileSize);
    return ::GetFileSize(file, high);
}

BOOL CloseHandle(HANDLE handle) {
    Record(Call::CloseFile);
    return ::CloseHandle(handle);
}

UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) {
    Record(Call::SystemDirectory);
    return ::GetSystemDirectoryW(buffer, size);
}

}  // namespace win32
}  // namespace kzr
