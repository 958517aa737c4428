/*
 * Probes files through a handle wrapper that opens an existing file and closes it on leaving
 * scope. FileExists asks for no access and QueryFileSize for read access, so a file can exist for
 * the first and still give 0 from the second.
 */
#include "support/files.h"

#include <windows.h>

#include "support/win32.h"

namespace kzr {
namespace {

class FileHandle {
public:
    FileHandle(const wchar_t* path, DWORD access)
        : handle_(win32::CreateFileW(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~FileHandle() {
        if (IsOpen()) win32::CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

bool FileExists(const wchar_t* path) {
    if (path[0] == 0) return false;
    return FileHandle(path, 0).IsOpen();
}

std::uint64_t QueryFileSize(const wchar_t* path) {
    FileHandle file(path, GENERIC_READ);
    if (!file.IsOpen()) return 0;
    DWORD high = 0;
    // INVALID_FILE_SIZE can also be the low half of a real size, so the last error, cleared
    // beforehand, tells the two apart.
    SetLastError(NO_ERROR);
    const DWORD low = win32::GetFileSize(file.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace kzr
