// The player's own version value ("1,2,3,0") as a dotted version text.
#pragma once

#include <cstddef>

#include "support/text.h"

namespace kzr {

constexpr std::size_t PlayerVersionMaxLength = 5;

// Takes the first five units of the value as narrow text (all of it when
// shorter) and puts dots at positions 1 and 3 where the text reaches them.
// Writes the result to `out` and returns its length.
std::size_t PlayerVersionText(const WideUnit* value, std::size_t length,
                              char (&out)[PlayerVersionMaxLength]);

}  // namespace kzr
