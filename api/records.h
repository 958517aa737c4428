// Record and list operations as the library uses them internally; the
// exports are thin wrappers around these.
#pragma once

#include "api/kzr11.h"

namespace kzr {

TLMProductVersionInfo* CreateRecord(const char* code);
void ReleaseRecord(TLMProductVersionInfo* record);
TLMProductVersionList* CreateList();
void ReleaseList(TLMProductVersionList* list);
// False when no node could be allocated; the record then stays the caller's.
bool AppendRecord(TLMProductVersionInfo* record, TLMProductVersionList* list);

}  // namespace kzr
