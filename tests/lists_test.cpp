// Lists of records and the catalogue list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/fixtures.h"

using kzr_test::CallFailingAllocation;
using kzr_test::LiveBlocks;
using kzr_test::Text;

namespace {

// Checks how record lists are built, searched and released. The tests run in the List fixture,
// which compares the live block count before and after, so a test must release whatever it
// allocated, records that never reached a list included. Codes turns a list into strings so that
// order and content are compared at once. The memory tests let the k-th allocation of a call fail
// and raise k until a call runs through without a failure. The codes below stand in the order the
// catalogue list must have.
const char* const CatalogueCodes[] = {
    "4E7A91C03B2F4D68A5E1C9B07F3D2A64",
    "C2B85E17F94A4B03961D7E2A5C08B3F1",
    "A91F3C6E05B84E7D8C2A6F19B4E07D35",
    "3D8E0B7A61C94F25B7A3E8D16C2F095B",
};

std::vector<std::string> Codes(const TLMProductVersionList* list) {
    std::vector<std::string> codes;
    for (; list; list = list->next) codes.push_back(list->info ? list->info->guid : "<none>");
    return codes;
}

class List : public testing::Test {
protected:
    // LiveBlocks() is a running total, so only differences from this value tell what a test holds;
    // some tests subtract before_ for that in mid-run.
    void SetUp() override { before_ = LiveBlocks(); }
    void TearDown() override { EXPECT_EQ(LiveBlocks(), before_) << "blocks left allocated"; }
    long before_ = 0;
};

TEST_F(List, NewListIsOneEmptyNode) {
    TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->info, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(LiveBlocks() - before_, 1);
    // The head has no record yet, so the search must pass over a null info; not even the empty
    // code may match it.
    EXPECT_EQ(kzrGetTLMProductVersion(CatalogueCodes[0], list), nullptr);
    EXPECT_EQ(kzrGetTLMProductVersion("", list), nullptr);
    kzrDeallocateTLMProductVersionList(list);
}

TEST_F(List, FirstAddFillsTheHeadLaterOnesAppendNodesInOrder) {
    TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
    kzrAddGuidToTLMProductVersionList("A", list);
    EXPECT_EQ(Codes(list), (std::vector<std::string>{"A"}));
    kzrAddGuidToTLMProductVersionList("B", list);
    kzrAddGuidToTLMProductVersionList("A", list);
    EXPECT_EQ(Codes(list), (std::vector<std::string>{"A", "B", "A"}));
    // Comparing pointers rather than texts also shows that the lookup returns the list's own
    // record and not a copy.
    EXPECT_EQ(kzrGetTLMProductVersion("A", list), list->info) << "the first of two records wins";
    EXPECT_EQ(kzrGetTLMProductVersion("B", list), list->next->info);
    kzrDeallocateTLMProductVersionList(list);
}

TEST_F(List, AddedRecordsAreOwnedAndReleasedByTheList) {
    TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
    TLMProductVersionInfo* mine = kzrAllocateTLMProductVersionInfo("MINE");
    // Gives the record a third block, so the list's release has to cover a record's texts as well
    // as its code.
    kzrSetProductState(mine, "pro");
    kzrAddProductVersionInfoToTLMProductVersionList(mine, list);
    // The record itself is stored, so from here on it belongs to the list and must not be released
    // separately.
    EXPECT_EQ(list->info, mine);
    kzrAddGuidToTLMProductVersionList("MADE", list);
    TLMProductVersionInfo* second = kzrAllocateTLMProductVersionInfo("SECOND");
    kzrAddProductVersionInfoToTLMProductVersionList(second, list);
    EXPECT_EQ(Codes(list), (std::vector<std::string>{"MINE", "MADE", "SECOND"}));
    EXPECT_EQ(kzrGetTLMProductVersion("SECOND", list), second);
    kzrDeallocateTLMProductVersionList(list);
}

TEST_F(List, NullArgumentsChangeNothing) {
    TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
    TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("R");
    kzrAddGuidToTLMProductVersionList(nullptr, list);
    kzrAddProductVersionInfoToTLMProductVersionList(nullptr, list);
    kzrAddGuidToTLMProductVersionList("R", nullptr);
    // Without a list nobody takes the record over; it still belongs to the test, which releases it
    // on its own below.
    kzrAddProductVersionInfoToTLMProductVersionList(record, nullptr);
    EXPECT_EQ(list->info, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(kzrGetTLMProductVersion("R", nullptr), nullptr);
    EXPECT_EQ(kzrGetTLMProductVersion(nullptr, list), nullptr);
    kzrDeallocateTLMProductVersionList(nullptr);
    kzrDeallocateTLMProductVersionInfo(record);
    kzrDeallocateTLMProductVersionList(list);
}

TEST_F(List, LookupIsExactAndCaseSensitive) {
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    EXPECT_EQ(kzrGetTLMProductVersion(CatalogueCodes[0], list), list->info);
    // The variants differ in case, in added braces, by a missing last character and by a trailing
    // blank; the last is empty. A match by prefix or without case would return a record for one of
    // them.
    for (const char* code : {"4e7a91c03b2f4d68a5e1c9b07f3d2a64", "{4E7A91C03B2F4D68A5E1C9B07F3D2A64}",
                             "4E7A91C03B2F4D68A5E1C9B07F3D2A6", "4E7A91C03B2F4D68A5E1C9B07F3D2A64 ", ""}) {
        EXPECT_EQ(kzrGetTLMProductVersion(code, list), nullptr) << code;
    }
    kzrDeallocateTLMProductVersionList(list);
}

TEST_F(List, CatalogueHoldsTheFourProductsInOrderFresh) {
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Codes(list), std::vector<std::string>(std::begin(CatalogueCodes), std::end(CatalogueCodes)));
    for (const TLMProductVersionList* node = list; node; node = node->next) {
        EXPECT_EQ(node->info->installed, 0);
        EXPECT_EQ(node->info->state, nullptr);
        EXPECT_EQ(node->info->version, nullptr);
        EXPECT_EQ(node->info->locale, nullptr);
        EXPECT_EQ(node->info->displayName, nullptr);
    }
    // Four nodes, and for each record its struct and its copy of the code: 4 + 8 = 12 blocks.
    EXPECT_EQ(LiveBlocks() - before_, 4 + 4 * 2);
    kzrDeallocateTLMProductVersionList(list);
}

TEST_F(List, HandBuiltListWithAnEmptyNodeInTheMiddleIsSearchedAndReleasedWhole) {
    TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
    kzrAddGuidToTLMProductVersionList("FIRST", list);
    TLMProductVersionList* gap = kzrAllocateTLMProductVersionList();
    TLMProductVersionList* last = kzrAllocateTLMProductVersionList();
    last->info = kzrAllocateTLMProductVersionInfo("LAST");
    // Linked by hand to get a record behind an empty node. Lookup and release must both go on past
    // the gap, unlike the scan, whose walk ends at such a node.
    list->next = gap;
    gap->next = last;
    EXPECT_EQ(kzrGetTLMProductVersion("LAST", list), last->info);
    kzrDeallocateTLMProductVersionList(list);
}

// Each allocation of an add in turn fails: the list stays as it was and
// nothing the call made stays allocated.
TEST_F(List, AddingACodeUnderMemoryFailureLeavesTheListAsItWas) {
    // With existing at 0 the add fills the empty head, with 1 it has to append a node, so both
    // ways of adding are swept.
    for (int existing = 0; existing < 2; ++existing) {
        for (long k = 1;; ++k) {
            TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
            if (existing) kzrAddGuidToTLMProductVersionList("OLD", list);
            // Taken once the list and its old record exist, so a difference after the failed call
            // can only come from that call.
            const long held = LiveBlocks();
            const bool failed = CallFailingAllocation(k, [&] { kzrAddGuidToTLMProductVersionList("NEW", list); });
            if (failed) {
                EXPECT_EQ(Codes(list), existing ? std::vector<std::string>{"OLD"} : std::vector<std::string>{"<none>"});
                EXPECT_EQ(LiveBlocks(), held) << "allocation " << k;
            } else {
                EXPECT_EQ(Codes(list).back(), "NEW");
            }
            kzrDeallocateTLMProductVersionList(list);
            if (!failed) break;
        }
    }
}

TEST_F(List, AddingARecordWithoutANodeLeavesItTheCallers) {
    TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
    kzrAddGuidToTLMProductVersionList("OLD", list);
    TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("MINE");
    // The head is taken, so the add needs a new node, and that is the allocation that fails.
    // Ownership does not pass in a failed add: the caller still has to release the record.
    EXPECT_TRUE(CallFailingAllocation(1, [&] { kzrAddProductVersionInfoToTLMProductVersionList(record, list); }));
    EXPECT_EQ(Codes(list), (std::vector<std::string>{"OLD"}));
    EXPECT_EQ(Text(record->guid), "MINE") << "the record is still alive";
    kzrDeallocateTLMProductVersionInfo(record);
    kzrDeallocateTLMProductVersionList(list);
}

TEST_F(List, CatalogueUnderMemoryFailureDropsOnlyTheProductConcerned) {
    for (long k = 1;; ++k) {
        TLMProductVersionList* list = nullptr;
        const bool failed = CallFailingAllocation(k, [&] { list = kzrAllocateListOfAllZeltoProducts(); });
        // A null result has nothing to read or release, so this round is settled here and the
        // sweep goes on with k = 2.
        if (k == 1) {
            EXPECT_EQ(list, nullptr) << "no list without its head";
            EXPECT_EQ(LiveBlocks(), before_);
            continue;
        }
        ASSERT_NE(list, nullptr) << "allocation " << k;
        std::vector<std::string> codes = Codes(list);
        if (failed) {
            EXPECT_EQ(codes.size(), 3u) << "allocation " << k;
            // The lost product must not leave a node or a half-made record behind: three nodes and
            // three records of two blocks make 9.
            EXPECT_EQ(LiveBlocks() - before_, 3 + 3 * 2);
        } else {
            EXPECT_EQ(codes.size(), 4u);
        }
        // Whatever is there keeps catalogue order.
        std::size_t at = 0;
        // `at` only moves forward, so products may be missing but not swapped. With the second one
        // lost it goes 0, 2, 3; a code out of order would drive it to 4.
        for (const std::string& code : codes) {
            while (at < 4 && code != CatalogueCodes[at]) ++at;
            EXPECT_LT(at, 4u) << code;
        }
        kzrDeallocateTLMProductVersionList(list);
        if (!failed) break;
    }
}

}  // namespace
