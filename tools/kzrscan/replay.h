// Rebuilding, in the Windows kzrscan runs on, what a JSON trace saw: the keys
// that opened with every value read (same type, same bytes), no key where the
// trace found none, the files at the sizes their size query gave (sparse),
// directories where an existence probe met one, and the system directory's
// files in this machine's system directory.
#pragma once

#include <string>
#include <vector>

#include "trace.h"

namespace kzrscan {

struct ReplayReport {
    int keys = 0, values = 0, files = 0, directories = 0, removed = 0;
    std::vector<std::string> notRebuilt;  // one line for each thing that could not be rebuilt
};

// Rebuilds what the calls of every record in `trace` (kzrscan --trace --json)
// saw. Throws nlohmann::json::exception for a trace of the wrong shape.
ReplayReport Replay(const Json& trace);

}  // namespace kzrscan
