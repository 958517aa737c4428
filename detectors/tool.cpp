// The tool: installed for the current user when its key exists; its release
// comes from the exact size of the executable that the key names.
#include <cstdint>

#include "detectors/detection.h"
#include "detectors/detectors.h"
#include "support/files.h"
#include "support/registry.h"

namespace kzr {
namespace {

struct ToolRelease {
    std::uint64_t size;
    const char* version;  // null: the size tells no release
};

constexpr ToolRelease ToolSizeTable[] = {
    {0, nullptr},
    {389632, "1.0"},
    {398336, "1.0.3"},
    {398848, "1.0.4"},
    {404480, "1.0.2p"},
};

constexpr const char* UnlistedSizeVersion = "1.0.1";

const char* ToolVersionForSize(std::uint64_t size) {
    for (const ToolRelease& release : ToolSizeTable) {
        if (release.size == size) return release.version;
    }
    return UnlistedSizeVersion;
}

}  // namespace

void DetectTool(TLMProductVersionInfo* record) {
    if (!record) return;
    BeginDetection(record, L"Zelto Forge", "pro");
    RegKey key(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel\\ZeltoForge\\General");
    if (!key.IsOpen()) return;
    record->installed = 1;
    // One unit beyond the 2048 bytes offered, for the terminator of a value
    // stored without one.
    WideUnit exePath[TextValueUnits + 1];
    std::size_t length = 0;
    if (key.ReadText(L"ExePath", exePath, TextValueUnits * sizeof(WideUnit), length)) {
        exePath[length] = 0;
        if (FileExists(exePath)) {
            if (const char* version = ToolVersionForSize(QueryFileSize(exePath)))
                StoreNarrow(record->version, version);
        }
    }
    MarkFound(record);
}

}  // namespace kzr
