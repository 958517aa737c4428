// Keeps the caller's thread error value across an export: the system calls
// made inside may change it, the export hands back what the caller had.
#pragma once

#include <windows.h>

namespace kzr {

class LastErrorGuard {
public:
    LastErrorGuard() : saved_(GetLastError()) {}
    ~LastErrorGuard() { SetLastError(saved_); }
    LastErrorGuard(const LastErrorGuard&) = delete;
    LastErrorGuard& operator=(const LastErrorGuard&) = delete;

private:
    DWORD saved_;
};

}  // namespace kzr
