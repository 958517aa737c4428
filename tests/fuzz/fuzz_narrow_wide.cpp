// A narrow text widened for a key path and narrowed back is unchanged.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* narrow = reinterpret_cast<const char*>(data);
    std::vector<kzr::WideUnit> wide(size + 1);
    kzr::NarrowToWide(narrow, size, wide.data());
    for (std::size_t i = 0; i < size; ++i) FUZZ_CHECK(wide[i] == data[i]);
    std::vector<char> back(size + 1);
    kzr::WideToNarrow(wide.data(), size, back.data());
    for (std::size_t i = 0; i < size; ++i) FUZZ_CHECK(back[i] == narrow[i]);
    return 0;
}
