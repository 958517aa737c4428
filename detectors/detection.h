// The steps every detector shares.
#pragma once

#include "kzr11.h"
#include "support/record_text.h"

namespace kzr {

// Writes the product's fixed name and state word and clears `installed`,
// before anything is probed.
inline void BeginDetection(TLMProductVersionInfo* record, const wchar_t* displayName, const char* state) {
    StoreWide(record->displayName, displayName);
    StoreNarrow(record->state, state);
    record->installed = 0;
}

// A probe found the product.
inline void MarkFound(TLMProductVersionInfo* record) {
    record->installed = 1;
    StoreNarrow(record->locale, "en");
}

}  // namespace kzr
