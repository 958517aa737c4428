// The byte/unit conversions on their own, at the values where sign and
// width mistakes show.
#include <gtest/gtest.h>

#include "support/text.h"

namespace {

TEST(Text, NarrowToWideTakesEachByteAsUnsigned) {
    // Read as a signed char, \x80 is -128 and would widen to 0xFF80; read as a byte it gives 0x80.
    const char narrow[] = {'A', '\x7f', '\x80', '\xe9', '\xff'};
    kzr::WideUnit wide[5];
    kzr::NarrowToWide(narrow, 5, wide);
    const kzr::WideUnit expected[] = {0x41, 0x7F, 0x80, 0xE9, 0xFF};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wide[i], expected[i]) << i;
}

TEST(Text, WideToNarrowKeepsTheLowByte) {
    // The high byte is dropped with no substitute character: 0x100 becomes a zero byte and 0x4E2D
    // becomes 0x2D.
    const kzr::WideUnit wide[] = {0x41, 0xE9, 0x100, 0x1FF, 0xFFFF, 0x4E2D};
    char narrow[6];
    kzr::WideToNarrow(wide, 6, narrow);
    const unsigned char expected[] = {0x41, 0xE9, 0x00, 0xFF, 0xFF, 0x2D};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<unsigned char>(narrow[i]), expected[i]) << i;
}

TEST(Text, ValueTextEndsAtTheFirstZeroUnitOrTheDeliveredLength) {
    // An odd trailing byte is not a unit, so 3 bytes give 1. All 8 bytes include the 'c', yet the
    // zero at index 2 ends the text at 2.
    const kzr::WideUnit data[] = {'a', 'b', 0, 'c'};
    struct {
        std::size_t bytes, units;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 2}};
    for (const auto& c : cases) EXPECT_EQ(kzr::ValueTextLength(data, c.bytes), c.units) << c.bytes;
}

}  // namespace
