// File probes: whether a file can be opened at all, and its size. Neither
// reads any content; every handle is closed before the probe returns.
#pragma once

#include <cstdint>

namespace kzr {

// True when `path` names a file that opens with no data access (sharing read).
// An empty path is false without asking the system.
bool FileExists(const wchar_t* path);

// The size of the file in bytes, over all 64 bits; 0 when the file does not
// open for reading or its size cannot be read.
std::uint64_t QueryFileSize(const wchar_t* path);

}  // namespace kzr
