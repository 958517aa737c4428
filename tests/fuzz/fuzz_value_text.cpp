// Registry value data of any shape taken as text, then narrowed for a record.
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "support/text.h"

using kzr::WideUnit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WideUnit buffer[1024];  // the scan's value buffer: 2048 bytes
    if (size > sizeof buffer) return 0;
    std::memcpy(buffer, data, size);
    const std::size_t length = kzr::ValueTextLength(buffer, size);
    FUZZ_CHECK(length <= size / 2);
    for (std::size_t i = 0; i < length; ++i) FUZZ_CHECK(buffer[i] != 0);
    FUZZ_CHECK(length == size / 2 || buffer[length] == 0);

    char narrow[1024 + 1];
    kzr::WideToNarrow(buffer, length, narrow);
    narrow[length] = 0;
    for (std::size_t i = 0; i < length; ++i)
        FUZZ_CHECK(static_cast<unsigned char>(narrow[i]) == (static_cast<std::uint16_t>(buffer[i]) & 0xFF));
    return 0;
}
