// Storing texts into record fields. Each store allocates a block holding
// exactly the text and one terminator, and only then releases the field's old
// text, so storing a field's own text into it is safe. When the block cannot
// be allocated the field keeps its old text and the store returns false.
#pragma once

#include <cstddef>

#include "support/text.h"

namespace kzr {

bool StoreNarrow(char*& field, const char* text, std::size_t length);
bool StoreNarrow(char*& field, const char* text);  // zero-terminated
// Stores WideToNarrow of the units.
bool StoreNarrowFromWide(char*& field, const WideUnit* units, std::size_t length);
bool StoreWide(WideUnit*& field, const WideUnit* units, std::size_t length);
bool StoreWide(WideUnit*& field, const WideUnit* text);  // zero-terminated

}  // namespace kzr
