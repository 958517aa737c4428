#pragma once

#include "api/kzr11.h"

namespace kzr {

// Settles `record` from its Uninstall entry when that key opens: installed
// when all four values read, not installed when one is missing. False when
// the key does not open; the record is then untouched.
bool ReadUninstallEntry(TLMProductVersionInfo* record);

}  // namespace kzr
