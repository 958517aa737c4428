/*
 * Copies texts into record fields that own their heap blocks. The new block is allocated and
 * filled before Replace frees the old one, so a failed allocation returns false and leaves the
 * field unchanged.
 */
#include "support/record_text.h"

#include <cstring>

#include "support/alloc.h"

namespace kzr {
namespace {

template <typename Unit>
void Replace(Unit*& field, Unit* block) {
    Release(field);
    field = block;
}

}  // namespace

bool StoreNarrow(char*& field, const char* text, std::size_t length) {
    char* block = AllocateArray<char>(length + 1);
    if (!block) return false;
    std::memcpy(block, text, length);
    // The terminator is written here because a text passed with a length need not have one, such
    // as the five characters from PlayerVersionText.
    block[length] = 0;
    Replace(field, block);
    return true;
}

bool StoreNarrow(char*& field, const char* text) {
    return StoreNarrow(field, text, TextLength(text));
}

bool StoreNarrowFromWide(char*& field, const WideUnit* units, std::size_t length) {
    // One byte for each wide unit plus the terminator: 5 units take 6 bytes.
    char* block = AllocateArray<char>(length + 1);
    if (!block) return false;
    WideToNarrow(units, length, block);
    block[length] = 0;
    Replace(field, block);
    return true;
}

bool StoreWide(WideUnit*& field, const WideUnit* units, std::size_t length) {
    WideUnit* block = AllocateArray<WideUnit>(length + 1);
    if (!block) return false;
    std::memcpy(block, units, length * sizeof(WideUnit));
    block[length] = 0;
    Replace(field, block);
    return true;
}

bool StoreWide(WideUnit*& field, const WideUnit* text) {
    return StoreWide(field, text, TextLength(text));
}

}  // namespace kzr
