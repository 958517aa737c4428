// Many threads at once, each on lists of its own: scans give the same
// records as a single-threaded scan, and every block comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/product_fixtures.h"

namespace {

constexpr int ScanThreads = 8;
constexpr int ScansPerThread = 2000;
constexpr int ListThreads = 4;
constexpr int ListsPerThread = 20000;

template <typename Machine>
void ScanConcurrently() {
    Machine machine;
    const long before = kzr_test::LiveBlocks();
    TLMProductVersionList* reference = kzrAllocateListOfAllZeltoProducts();
    kzrGetInstalledProductVersions(reference);
    const std::vector<kzr_test::Snapshot> expected = kzr_test::TakeAll(reference);
    kzrDeallocateTLMProductVersionList(reference);

    std::atomic<int> mismatches{0};
    std::atomic<int> listFaults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ScanThreads; ++t) {
        threads.emplace_back([&] {
            TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
            for (int i = 0; i < ScansPerThread; ++i) {
                if (kzrGetInstalledProductVersions(list) != 0 || kzr_test::TakeAll(list) != expected) ++mismatches;
            }
            kzrDeallocateTLMProductVersionList(list);
        });
    }
    for (int t = 0; t < ListThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string code = "THREAD" + std::to_string(t);
            for (int i = 0; i < ListsPerThread; ++i) {
                TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
                kzrAddGuidToTLMProductVersionList(code.c_str(), list);
                TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("OWN");
                kzrSetProductState(record, "pro");
                kzrSetProductLocale(record, "en");
                kzrAddProductVersionInfoToTLMProductVersionList(record, list);
                if (kzrGetTLMProductVersion("OWN", list) != record || kzrGetTLMProductVersion(code.c_str(), list) != list->info)
                    ++listFaults;
                kzrDeallocateTLMProductVersionList(list);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(listFaults.load(), 0);
    EXPECT_EQ(kzr_test::LiveBlocks(), before);
}

TEST(Threads, ScansFoundByDetectorsMatchTheSingleThreadedScan) { ScanConcurrently<kzr_test::FoundByDetectors>(); }

TEST(Threads, ScansFoundByUninstallEntriesMatchTheSingleThreadedScan) {
    ScanConcurrently<kzr_test::FoundByUninstallEntries>();
}

}  // namespace
