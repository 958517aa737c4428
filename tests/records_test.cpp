// Product records: creation, release, the two setters, and what each does
// when an allocation fails.
#include <gtest/gtest.h>

#include <cstring>

#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/fixtures.h"

using kzr_test::CallFailingAllocation;
using kzr_test::LiveBlocks;
using kzr_test::Text;

namespace {

// Checks the life of a single product record: what creation fills in, what release gives back, and
// how the locale and state setters replace a text. The setter tests take the function and the
// field it writes as a parameter, so both setters go through the same steps. Block counts are
// differences from a value read at the start of a test. Failing allocations then show that a copy
// that could not be made changes no field and that a half-made record leaves no block behind.
TEST(Record, NewRecordHoldsACopyOfTheCodeAndNothingElse) {
    for (const char* code : {"4E7A91C03B2F4D68A5E1C9B07F3D2A64", "", "{lower-case-code}"}) {
        char buffer[64];
        std::strcpy(buffer, code);
        TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo(buffer);
        ASSERT_NE(record, nullptr);
        std::memset(buffer, 'X', sizeof buffer - 1);
        EXPECT_NE(record->guid, buffer);
        EXPECT_EQ(Text(record->guid), code);
        EXPECT_EQ(record->installed, 0);
        EXPECT_EQ(record->state, nullptr);
        EXPECT_EQ(record->version, nullptr);
        EXPECT_EQ(record->locale, nullptr);
        EXPECT_EQ(record->displayName, nullptr);
        kzrDeallocateTLMProductVersionInfo(record);
    }
}

TEST(Record, ReleasingAFreshRecordReleasesItsTwoBlocks) {
    const long before = LiveBlocks();
    TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("ABC");
    // One block is the struct, the other its copy of the code; the four remaining texts start as
    // null and take none.
    EXPECT_EQ(LiveBlocks() - before, 2);
    kzrDeallocateTLMProductVersionInfo(record);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(Record, NullArgumentsAreIgnored) {
    // A null code gives no record at all, whereas the empty code in the test above gives a normal
    // one.
    EXPECT_EQ(kzrAllocateTLMProductVersionInfo(nullptr), nullptr);
    kzrDeallocateTLMProductVersionInfo(nullptr);
    kzrSetProductLocale(nullptr, "en");
    kzrSetProductState(nullptr, "pro");
}

// One row for the parameterised tests: `field` is the member that `set` must write, read as
// record->*setter.field, and `name` ends up in the test's name.
struct Setter {
    const char* name;
    void(KZR_CALL* set)(TLMProductVersionInfo*, const char*);
    char* TLMProductVersionInfo::*field;
};

class RecordSetter : public testing::TestWithParam<Setter> {};

TEST_P(RecordSetter, StoresACopyAndReplacesTheOldBlock) {
    const Setter& setter = GetParam();
    const long before = LiveBlocks();
    TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("CODE");
    char text[] = "en";
    setter.set(record, text);
    // Changing the caller's array after the call would show through if the setter had kept the
    // pointer.
    text[0] = 'X';
    EXPECT_EQ(Text(record->*setter.field), "en");
    setter.set(record, "en");
    EXPECT_EQ(Text(record->*setter.field), "en");
    // Struct, code and the current text. An old text that was replaced without being released
    // would make it 4.
    EXPECT_EQ(LiveBlocks() - before, 3) << "the first block was released";

    // The source is the very block to be replaced, so the copy has to be made before the old block
    // is released; the other order would read freed memory.
    setter.set(record, record->*setter.field);  // its own text
    EXPECT_EQ(Text(record->*setter.field), "en");
    setter.set(record, "");
    EXPECT_EQ(Text(record->*setter.field), "");
    setter.set(record, "pro");
    // Null leaves the field alone instead of clearing it, while the empty text above is stored
    // like any other.
    setter.set(record, nullptr);
    EXPECT_EQ(Text(record->*setter.field), "pro");
    EXPECT_EQ(record->installed, 0);
    EXPECT_EQ(Text(record->guid), "CODE");
    kzrDeallocateTLMProductVersionInfo(record);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_P(RecordSetter, FailedCopyLeavesTheFieldAsItWas) {
    const Setter& setter = GetParam();
    const long before = LiveBlocks();
    TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("CODE");
    setter.set(record, "old");
    EXPECT_TRUE(CallFailingAllocation(1, [&] { setter.set(record, "new"); }));
    EXPECT_EQ(Text(record->*setter.field), "old");
    // A setter allocates once, so a second allocation never comes and this call succeeds.
    EXPECT_FALSE(CallFailingAllocation(2, [&] { setter.set(record, "new"); }));
    EXPECT_EQ(Text(record->*setter.field), "new");
    kzrDeallocateTLMProductVersionInfo(record);
    EXPECT_EQ(LiveBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(, RecordSetter,
                         testing::Values(Setter{"Locale", kzrSetProductLocale, &TLMProductVersionInfo::locale},
                                         Setter{"State", kzrSetProductState, &TLMProductVersionInfo::state}),
                         [](const testing::TestParamInfo<Setter>& info) { return std::string(info.param.name); });

TEST(Record, SettersTouchOnlyTheirOwnField) {
    TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("CODE");
    kzrSetProductLocale(record, "de");
    kzrSetProductState(record, "pro");
    EXPECT_EQ(Text(record->locale), "de");
    EXPECT_EQ(Text(record->state), "pro");
    EXPECT_EQ(record->version, nullptr);
    EXPECT_EQ(record->displayName, nullptr);
    kzrDeallocateTLMProductVersionInfo(record);
}

TEST(Record, CreationFailingAtEitherAllocationLeavesNothingAllocated) {
    const long before = LiveBlocks();
    // k = 1 and k = 2 fail the two blocks in turn; when the second fails, the first must be
    // released again. At k = 3 no allocation is left to fail and the record is complete.
    for (long k = 1;; ++k) {
        TLMProductVersionInfo* record = nullptr;
        const bool failed = CallFailingAllocation(k, [&] { record = kzrAllocateTLMProductVersionInfo("CODE"); });
        if (!failed) {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(k, 3) << "a record takes two blocks";
            kzrDeallocateTLMProductVersionInfo(record);
            break;
        }
        EXPECT_EQ(record, nullptr) << "allocation " << k;
        EXPECT_EQ(LiveBlocks(), before) << "allocation " << k;
    }
    EXPECT_EQ(LiveBlocks(), before);
}

}  // namespace
