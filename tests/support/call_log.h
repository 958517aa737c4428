// The test build's layer over the library's Win32 calls: it forwards each to
// the system and keeps count of the keys and file handles still open, the
// most keys open at once, and, while recording, a readable log of the calls.
#pragma once

#include <string>
#include <vector>

namespace kzr_test {
namespace calls {

// Starts a fresh log of the calls made on this thread.
void StartRecording();
// Stops recording and hands back the log, one line per call, such as
// "open HKLM SOFTWARE\Ostrabel\Zelto Player: absent" or "query State: read".
std::vector<std::string> StopRecording();

// Over the whole process.
long KeysOpen();
long FilesOpen();
long MostKeysOpenAtOnce();  // on any one thread
long Total();               // calls made so far

}  // namespace calls
}  // namespace kzr_test
