// The benchmark's layer over the library's Win32 seam: it forwards every
// call and, while recording, keeps each one with its arguments so that the
// very same calls can be issued again directly.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kzr_bench {

struct Call {
    enum Kind { OpenKey, QueryValue, CloseKey, OpenFile, FileSize, CloseFile, SystemDirectory } kind;
    HKEY root = nullptr;
    std::wstring text;  // key path, value name or file path
    DWORD number = 0;   // buffer size offered, or the file access asked
};

void StartRecording();
std::vector<Call> StopRecording();

// Issues the recorded calls straight to the system, with nothing else done.
void Replay(const std::vector<Call>& calls);

}  // namespace kzr_bench
