// Text rules shared by the scan and the detectors. Pure functions: no system
// calls and no allocation, so they build and run on any host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kzr {

// One UTF-16 code unit as the registry and the record's display name hold it.
#ifdef _WIN32
using WideUnit = wchar_t;
#else
using WideUnit = char16_t;
#endif
static_assert(sizeof(WideUnit) == 2, "wide texts are UTF-16");

template <typename Unit>
std::size_t TextLength(const Unit* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Unit i of `wide` becomes byte i as an unsigned value 0-255; no code page.
void NarrowToWide(const char* narrow, std::size_t length, WideUnit* wide);

// Byte i of `narrow` becomes the low 8 bits of unit i. A unit such as U+0100
// thus yields a zero byte inside the text.
void WideToNarrow(const WideUnit* wide, std::size_t length, char* narrow);

// The text in a registry value's data, whatever its type: the delivered bytes
// read as UTF-16 units up to the first zero unit, never past the delivered
// length; a last odd byte is dropped. Returns the number of units.
std::size_t ValueTextLength(const WideUnit* data, std::size_t deliveredBytes);

}  // namespace kzr
