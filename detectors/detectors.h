// Detectors for the products that may be installed without an Uninstall
// entry. Each takes the product's record, writes what it finds into it,
// `installed` included, and ignores a null record.
#pragma once

#include <cstdint>

#include "kzr11.h"

namespace kzr {

void DetectPlayer(TLMProductVersionInfo* record);
void DetectCodec(TLMProductVersionInfo* record);
void DetectTool(TLMProductVersionInfo* record);

// Size in bytes of the codec's main library in the system directory; 0 when
// it is absent or cannot be opened for reading.
std::uint64_t GetCodecLibrarySize();

}  // namespace kzr
