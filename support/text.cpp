/*
 * Converts bytes and 16-bit units one for one into buffers the caller has sized, and measures
 * registry text.
 */
#include "support/text.h"

namespace kzr {

void NarrowToWide(const char* narrow, std::size_t length, WideUnit* wide) {
    // Going through unsigned char keeps byte 0xE9 at 0x00E9; a signed char would widen to 0xFFE9.
    for (std::size_t i = 0; i < length; ++i)
        wide[i] = static_cast<WideUnit>(static_cast<unsigned char>(narrow[i]));
}

void WideToNarrow(const WideUnit* wide, std::size_t length, char* narrow) {
    for (std::size_t i = 0; i < length; ++i)
        narrow[i] = static_cast<char>(static_cast<std::uint16_t>(wide[i]) & 0xFF);
}

std::size_t ValueTextLength(const WideUnit* data, std::size_t deliveredBytes) {
    const std::size_t units = deliveredBytes / sizeof(WideUnit);
    std::size_t n = 0;
    while (n < units && data[n] != 0) ++n;
    return n;
}

}  // namespace kzr
