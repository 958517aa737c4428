/*
 * Writes the registry and file state on which a scan finds all four catalogue products, and copies
 * scan results out for comparison. The constructors set up the keys and files through their member
 * objects. Take and TakeAll copy records into snapshots that own their strings, so a test can
 * still compare them after the list behind them is released.
 */
#include "support/product_fixtures.h"

namespace kzr_test {

const char* const CatalogueCodes[4] = {
    "4E7A91C03B2F4D68A5E1C9B07F3D2A64",
    "C2B85E17F94A4B03961D7E2A5C08B3F1",
    "A91F3C6E05B84E7D8C2A6F19B4E07D35",
    "3D8E0B7A61C94F25B7A3E8D16C2F095B",
};

namespace {
const std::wstring ToolExe = TempDirectory() + L"ZeltoForgeFixture.exe";
}

FoundByDetectors::FoundByDetectors()
    : player_(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel\\Zelto Player"),
      codec_(SystemDirectory() + L"\\Zelto.dll", 606720),
      tool_(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel\\ZeltoForge\\General"),
      exe_(ToolExe, 398848) {
    player_.Text(L"applicationdir", L"C:\\Zelto").Text(L"playerVersion", L"5,1,1,0");
    tool_.Text(L"ExePath", ToolExe);
}

FoundByUninstallEntries::FoundByUninstallEntries() {
    for (const char* code : CatalogueCodes) {
        entries_.push_back(std::make_unique<TestKey>(HKEY_LOCAL_MACHINE, UninstallEntryPath(code)));
        // The name ends in the code's first four characters, as in Entry 4E7A, which tells the
        // entries apart.
        entries_.back()->Text(L"DisplayVersion", L"7.7").Text(L"State", L"pro").Text(L"Locale", L"de").Text(
            L"DisplayName", L"Entry " + std::wstring(code, code + 4));
    }
}

Snapshot Take(const TLMProductVersionInfo& r) {
    return {r.installed, Text(r.version), Text(r.state), Text(r.locale), Text(r.displayName)};
}

std::vector<Snapshot> TakeAll(const TLMProductVersionList* list) {
    std::vector<Snapshot> all;
    for (; list && list->info; list = list->next) all.push_back(Take(*list->info));
    return all;
}

}  // namespace kzr_test
