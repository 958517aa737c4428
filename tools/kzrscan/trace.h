// Tracing what the loaded kzr11.dll itself does: the DLL's own import-table
// entries for the registry and file functions are pointed at recording
// wrappers that call the real functions, so a trace shows the calls of the
// very binary that was loaded. Nothing in the DLL knows it is traced.
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>

namespace kzrscan {

using Json = nlohmann::ordered_json;

// One recorder at a time; it records from Attach to Detach.
class CallRecorder {
public:
    CallRecorder() = default;
    ~CallRecorder() { Detach(); }
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;

    // Redirects the DLL's imports. False, with nothing redirected, when the
    // DLL does not import one of the functions by name.
    bool Attach(HMODULE dll);
    // Points every redirected import back at the real function.
    void Detach();
    // The calls recorded since the last Take, each a JSON object, in order.
    Json Take();
};

// A call as a line of the table form; value data beyond a few hundred bytes
// is shortened there.
std::string CallLine(const Json& call);

}  // namespace kzrscan
