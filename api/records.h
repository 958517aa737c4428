// Record operations as the library uses them internally: the record exports
// wrap them, and the list exports make and release their records with them.
#pragma once

#include "kzr11.h"

namespace kzr {

TLMProductVersionInfo* CreateRecord(const char* code);
void ReleaseRecord(TLMProductVersionInfo* record);

}  // namespace kzr
