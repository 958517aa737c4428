// The player's version value, any units at all, made into a dotted text.
#include <cstdint>
#include <cstring>

#include "detectors/player_version.h"
#include "fuzz_check.h"

using kzr::WideUnit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WideUnit value[260];  // the player's 520-byte buffer
    if (size > sizeof value) return 0;
    std::memcpy(value, data, size);
    const std::size_t length = kzr::ValueTextLength(value, size);
    char out[kzr::PlayerVersionMaxLength];
    const std::size_t n = kzr::PlayerVersionText(value, length, out);
    FUZZ_CHECK(n == (length < 5 ? length : 5));
    for (std::size_t i = 0; i < n; ++i) {
        const char expected = (i == 1 || i == 3) ? '.' : static_cast<char>(value[i] & 0xFF);
        FUZZ_CHECK(out[i] == expected);
    }
    return 0;
}
