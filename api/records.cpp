/*
 * Creates and frees product records and replaces their locale and state texts. Each text in a
 * record is a heap block of its own or null, so ReleaseRecord can free all five without knowing
 * which were set. The exports only add the last-error guard around these helpers.
 */
#include "api/records.h"

#include "support/alloc.h"
#include "support/last_error.h"
#include "support/record_text.h"

namespace kzr {

TLMProductVersionInfo* CreateRecord(const char* code) {
    if (!code) return nullptr;
    auto* record = AllocateArray<TLMProductVersionInfo>(1);
    if (!record) return nullptr;
    *record = TLMProductVersionInfo{};
    // The record was just cleared, so a failed copy leaves guid null and freeing the bare record
    // is enough.
    if (!StoreNarrow(record->guid, code)) {
        Release(record);
        return nullptr;
    }
    return record;
}

void ReleaseRecord(TLMProductVersionInfo* record) {
    if (!record) return;
    Release(record->guid);
    Release(record->state);
    Release(record->version);
    Release(record->locale);
    Release(record->displayName);
    Release(record);
}

namespace {

// The member pointer lets locale and state share one path. StoreNarrow copies before it frees the
// old text, so `text` may even be the field's current value.
void SetRecordText(TLMProductVersionInfo* record, char* TLMProductVersionInfo::*field,
                   const char* text) {
    if (!record || !text) return;
    StoreNarrow(record->*field, text);
}

}  // namespace
}  // namespace kzr

extern "C" {

TLMProductVersionInfo* KZR_CALL kzrAllocateTLMProductVersionInfo(const char* code) {
    kzr::LastErrorGuard keep;
    return kzr::CreateRecord(code);
}

void KZR_CALL kzrDeallocateTLMProductVersionInfo(TLMProductVersionInfo* record) {
    kzr::LastErrorGuard keep;
    kzr::ReleaseRecord(record);
}

void KZR_CALL kzrSetProductLocale(TLMProductVersionInfo* record, const char* text) {
    kzr::LastErrorGuard keep;
    kzr::SetRecordText(record, &TLMProductVersionInfo::locale, text);
}

void KZR_CALL kzrSetProductState(TLMProductVersionInfo* record, const char* text) {
    kzr::LastErrorGuard keep;
    kzr::SetRecordText(record, &TLMProductVersionInfo::state, text);
}

}  // extern "C"
