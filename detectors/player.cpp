// The media player: its own Uninstall entry, then the maker's key, then the
// keys that versions 2.1 and 2.0 leave behind. The first probe that finds the
// player decides; at most one key is open at a time.
#include "detectors/detection.h"
#include "detectors/detectors.h"
#include "detectors/player_version.h"
#include "support/path.h"
#include "support/registry.h"

namespace kzr {
namespace {

constexpr wchar_t PlayerEntryName[] = L"\\Zelto Player";
constexpr wchar_t MakerKeyPath[] = L"SOFTWARE\\Ostrabel\\Zelto Player";

// The 520-byte buffer that the maker's two values share.
constexpr std::size_t MakerValueUnits = 260;

struct VersionKey {
    const wchar_t* path;
    const char* version;
};

constexpr VersionKey VersionKeys[] = {
    {L"Software\\Ostrabel\\Zelto Player 2.1", "2.1"},
    {L"Software\\Ostrabel\\Zelto Player 2.0", "2.0"},
};

bool ProbePlayerEntry(TLMProductVersionInfo* record) {
    WidePath path(sizeof(UninstallKeyPath) / sizeof(wchar_t) + sizeof(PlayerEntryName) / sizeof(wchar_t));
    path.Append(UninstallKeyPath).Append(PlayerEntryName);
    RegKey key(HKEY_LOCAL_MACHINE, path.get());
    WideUnit buffer[TextValueUnits];
    std::size_t length = 0;
    if (!key.ReadText(L"DisplayVersion", buffer, length)) return false;
    StoreNarrowFromWide(record->version, buffer, length);
    MarkFound(record);
    return true;
}

bool ProbeMakerKey(TLMProductVersionInfo* record) {
    RegKey key(HKEY_LOCAL_MACHINE, MakerKeyPath);
    if (!key.IsOpen()) return false;
    WideUnit buffer[MakerValueUnits];
    std::size_t length = 0;
    if (!key.ReadText(L"applicationdir", buffer, length)) {
        StoreNarrow(record->version, "1.x.x");
    } else if (key.ReadText(L"playerVersion", buffer, length)) {
        char version[PlayerVersionMaxLength];
        StoreNarrow(record->version, version, PlayerVersionText(buffer, length, version));
    }
    MarkFound(record);
    return true;
}

bool ProbeVersionKey(TLMProductVersionInfo* record, const VersionKey& probe) {
    if (!RegKey(HKEY_LOCAL_MACHINE, probe.path).IsOpen()) return false;
    StoreNarrow(record->version, probe.version);
    MarkFound(record);
    return true;
}

}  // namespace

void DetectPlayer(TLMProductVersionInfo* record) {
    if (!record) return;
    BeginDetection(record, L"Zelto Player", "free");
    if (ProbePlayerEntry(record) || ProbeMakerKey(record)) return;
    for (const VersionKey& probe : VersionKeys) {
        if (ProbeVersionKey(record, probe)) return;
    }
}

}  // namespace kzr
