/*
 * Fills a list of product records from the registry. ScanList walks the nodes and tries each
 * product's Uninstall key; only when that key does not open does it run the handler listed for the
 * code. A key that opens settles the record even if a value is missing, so the handler is then not
 * asked. Texts go into the record as they are read, replacing older ones.
 */
#include "scan/scan.h"

#include "api/catalogue.h"
#include "detectors/detectors.h"
#include "support/last_error.h"
#include "support/path.h"
#include "support/record_text.h"
#include "support/registry.h"

#include <cstring>

namespace kzr {
namespace {

// The Uninstall values in the order they are read; null `narrow` marks the
// display name, which is kept as UTF-16.
struct EntryValue {
    const wchar_t* name;
    char* TLMProductVersionInfo::*narrow;
};

constexpr EntryValue EntryValues[] = {
    {L"DisplayVersion", &TLMProductVersionInfo::version},
    {L"State", &TLMProductVersionInfo::state},
    {L"Locale", &TLMProductVersionInfo::locale},
    {L"DisplayName", nullptr},
};

// sizeof counts the closing zero of the array, hence the minus one; WidePath adds room for a
// terminator itself.
constexpr std::size_t UninstallKeyPathUnits = sizeof(UninstallKeyPath) / sizeof(wchar_t) - 1;

void StoreEntryValue(TLMProductVersionInfo* record, const EntryValue& value, const WideUnit* text,
                     std::size_t length) {
    if (value.narrow)
        StoreNarrowFromWide(record->*value.narrow, text, length);
    else
        StoreWide(record->displayName, text, length);
}

void WriteAutoUpdateValues(TLMProductVersionInfo* record) {
    record->installed = 1;
    StoreWide(record->displayName, L"Auto Update");
    StoreNarrow(record->locale, "en");
    StoreNarrow(record->state, "free");
    StoreNarrow(record->version, "1.0");
}

struct ProductHandler {
    const char* code;
    void (*handle)(TLMProductVersionInfo* record);
};

constexpr ProductHandler ProductHandlers[] = {
    {AutoUpdateCode, WriteAutoUpdateValues},
    {PlayerCode, DetectPlayer},
    {CodecCode, DetectCodec},
    {ToolCode, DetectTool},
};

// Runs the handler for the record's code, if the code has one.
void RunProductHandler(TLMProductVersionInfo* record) {
    // The match is case-sensitive. A code outside the table runs nothing, and `installed` keeps
    // the 0 that ScanList wrote.
    for (const ProductHandler& handler : ProductHandlers) {
        if (std::strcmp(record->guid, handler.code) == 0) {
            handler.handle(record);
            return;
        }
    }
}

int32_t ScanList(TLMProductVersionList* list) {
    if (!list) return 1;
    for (TLMProductVersionList* node = list; node && node->info; node = node->next) {
        TLMProductVersionInfo* record = node->info;
        // Cleared first because ReadUninstallEntry can return true without touching the record,
        // when the path gets no memory; a 1 from an earlier scan would otherwise survive.
        record->installed = 0;
        if (!ReadUninstallEntry(record)) RunProductHandler(record);
    }
    return 0;
}

}  // namespace

bool ReadUninstallEntry(TLMProductVersionInfo* record) {
    // UninstallKeyPath + "\{" + code + "}"
    const std::size_t codeLength = TextLength(record->guid);
    // The 3 covers the backslash and the two braces, so a 32-character code needs 35 units beyond
    // the key path.
    WidePath path(UninstallKeyPathUnits + 3 + codeLength);
    path.Append(UninstallKeyPath).Append(L"\\{").AppendNarrow(record->guid, codeLength).Append(L"}");
    if (!path.IsBuilt()) return true;

    RegKey key(HKEY_LOCAL_MACHINE, path.get());
    if (!key.IsOpen()) return false;
    record->installed = 1;
    WideUnit buffer[TextValueUnits];
    for (const EntryValue& value : EntryValues) {
        std::size_t length = 0;
        if (!key.ReadText(value.name, buffer, length)) {
            // Values read before the missing one stay stored: without Locale, version and state
            // are new, while locale and displayName keep what they held.
            record->installed = 0;
            return true;
        }
        StoreEntryValue(record, value, buffer, length);
    }
    return true;
}

}  // namespace kzr

extern "C" int32_t KZR_CALL kzrGetInstalledProductVersions(TLMProductVersionList* list) {
    kzr::LastErrorGuard keep;
    return kzr::ScanList(list);
}
