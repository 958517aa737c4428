/*
 * Turns the start of a wide version value into dotted text: "1,2,3,0" gives "1.2.3", length 5,
 * with no terminator.
 */
#include "detectors/player_version.h"

namespace kzr {

std::size_t PlayerVersionText(const WideUnit* value, std::size_t length,
                              char (&out)[PlayerVersionMaxLength]) {
    const std::size_t n = length < PlayerVersionMaxLength ? length : PlayerVersionMaxLength;
    WideToNarrow(value, n, out);
    if (n > 1) out[1] = '.';
    if (n > 3) out[3] = '.';
    return n;
}

}  // namespace kzr
