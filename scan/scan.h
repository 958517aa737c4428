#pragma once

#include "kzr11.h"

namespace kzr {

// Settles `record` from its Uninstall entry when that key opens: installed
// when all four values read, not installed when one is missing. False when
// the key does not open; the record is then untouched.
//
// The key path is built on the stack for codes of up to a few hundred bytes.
// A longer code needs a block for it; when that block cannot be allocated the
// entry cannot be looked at, and the record counts as settled: it stays not
// installed, no text is written and no handler runs, so a fallback never
// overrules an entry that may exist.
bool ReadUninstallEntry(TLMProductVersionInfo* record);

}  // namespace kzr
