// Memory running out at every allocation in turn, for a whole catalogue scan
// and for each export: no crash, every field holding its old text or its new
// one in a live block, and nothing left allocated once the list is released.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/product_fixtures.h"

using kzr_test::CallFailingAllocation;
using kzr_test::LiveBlocks;
using kzr_test::Snapshot;

namespace {

bool Live(const void* block) { return !block || HeapValidate(GetProcessHeap(), 0, block); }

bool AllFieldsLive(const TLMProductVersionInfo& r) {
    return Live(r.guid) && Live(r.state) && Live(r.version) && Live(r.locale) && Live(r.displayName);
}

template <typename T>
bool OldOrNew(const T& field, const T& before, const T& after) {
    return field == before || field == after;
}

// A record scanned under one failed allocation either got the full outcome
// with some fields left at their old texts, or (its key path could not be
// made) was left untouched and not installed.
void ExpectAllowed(const Snapshot& got, const Snapshot& before, const Snapshot& full) {
    if (got.installed == 0 && full.installed == 1) {
        EXPECT_EQ(got.version, before.version);
        EXPECT_EQ(got.state, before.state);
        EXPECT_EQ(got.locale, before.locale);
        EXPECT_EQ(got.displayName, before.displayName);
        return;
    }
    EXPECT_EQ(got.installed, full.installed);
    EXPECT_TRUE(OldOrNew(got.version, before.version, full.version));
    EXPECT_TRUE(OldOrNew(got.state, before.state, full.state));
    EXPECT_TRUE(OldOrNew(got.locale, before.locale, full.locale));
    EXPECT_TRUE(OldOrNew(got.displayName, before.displayName, full.displayName));
}

TLMProductVersionList* CatalogueWithOldTexts() {
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    for (TLMProductVersionList* node = list; node; node = node->next) {
        kzrSetProductState(node->info, "old-state");
        kzrSetProductLocale(node->info, "old-locale");
    }
    return list;
}

template <typename Machine>
void SweepCatalogueScan() {
    Machine machine;
    const long before = LiveBlocks();
    TLMProductVersionList* reference = CatalogueWithOldTexts();
    const std::vector<Snapshot> old = kzr_test::TakeAll(reference);
    kzrGetInstalledProductVersions(reference);
    const std::vector<Snapshot> full = kzr_test::TakeAll(reference);
    kzrDeallocateTLMProductVersionList(reference);
    for (const Snapshot& s : full) ASSERT_EQ(s.installed, 1);

    long k = 1;
    for (;; ++k) {
        TLMProductVersionList* list = CatalogueWithOldTexts();
        int32_t result = -1;
        const bool failed = CallFailingAllocation(k, [&] { result = kzrGetInstalledProductVersions(list); });
        EXPECT_EQ(result, 0);
        const std::vector<Snapshot> got = kzr_test::TakeAll(list);
        ASSERT_EQ(got.size(), 4u);
        int changed = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("allocation " + std::to_string(k) + ", record " + std::to_string(i));
            ExpectAllowed(got[i], old[i], full[i]);
            changed += !(got[i] == full[i]);
        }
        for (TLMProductVersionList* node = list; node; node = node->next) EXPECT_TRUE(AllFieldsLive(*node->info));
        EXPECT_EQ(changed, failed ? 1 : 0) << "allocation " << k;
        kzrDeallocateTLMProductVersionList(list);
        EXPECT_EQ(LiveBlocks(), before) << "allocation " << k;
        if (!failed) break;
    }
    EXPECT_GT(k, 4) << "every record allocates";
}

TEST(MemorySweep, CatalogueScanFoundByDetectors) { SweepCatalogueScan<kzr_test::FoundByDetectors>(); }

TEST(MemorySweep, CatalogueScanFoundByUninstallEntries) { SweepCatalogueScan<kzr_test::FoundByUninstallEntries>(); }

// The exports not swept elsewhere: the empty list's one allocation, and the
// exports that must not allocate at all.
TEST(MemorySweep, EmptyListAllocationFailsToNull) {
    const long before = LiveBlocks();
    TLMProductVersionList* list = reinterpret_cast<TLMProductVersionList*>(1);
    EXPECT_TRUE(CallFailingAllocation(1, [&] { list = kzrAllocateTLMProductVersionList(); }));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(MemorySweep, FindAndReleaseAllocateNothing) {
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("R");
    EXPECT_FALSE(CallFailingAllocation(1, [&] {
        kzrGetTLMProductVersion(kzr_test::CatalogueCodes[3], list);
        kzrGetTLMProductVersion("absent", list);
        kzrGetInstalledProductVersions(nullptr);
        kzrDeallocateTLMProductVersionInfo(record);
        kzrDeallocateTLMProductVersionList(list);
    }));
}

}  // namespace
