// Machines on which every catalogue product is found: once through the
// detectors' own places, once through complete Uninstall entries.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kzr11.h"
#include "support/fixtures.h"

namespace kzr_test {

extern const char* const CatalogueCodes[4];

// The player's maker key, a codec library of a listed size and the tool's
// key with an executable of a listed size; no Uninstall entries.
class FoundByDetectors {
public:
    FoundByDetectors();

private:
    TestKey player_;
    TestFile codec_;
    TestKey tool_;
    TestFile exe_;
};

// A complete Uninstall entry for every catalogue code.
class FoundByUninstallEntries {
public:
    FoundByUninstallEntries();

private:
    std::vector<std::unique_ptr<TestKey>> entries_;
};

// What a scan left in a record, copied out for comparison.
struct Snapshot {
    int installed;
    std::optional<std::string> version, state, locale;
    std::optional<std::wstring> displayName;
    bool operator==(const Snapshot& o) const {
        return installed == o.installed && version == o.version && state == o.state && locale == o.locale &&
               displayName == o.displayName;
    }
};

Snapshot Take(const TLMProductVersionInfo& record);
std::vector<Snapshot> TakeAll(const TLMProductVersionList* list);

}  // namespace kzr_test
