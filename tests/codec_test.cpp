// The codec detector against real files in the prefix's system directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "detectors/detectors.h"
#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/fixtures.h"
#include "support/record_test.h"

using kzr_test::ExclusiveOpen;
using kzr_test::LiveBlocks;
using kzr_test::SystemDirectory;
using kzr_test::TestFile;
using kzr_test::Text;

namespace {

// Added to a listed size, this leaves the low 32 bits unchanged, so a comparison that dropped the
// high half would find a false match.
constexpr std::uint64_t FourGiB = 0x100000000ULL;

// Runs the detector directly on record_, which carries the codec's code, with the two library
// files as the only input that the tests vary.
class CodecDetector : public kzr_test::RecordTest {
protected:
    CodecDetector() : RecordTest("A91F3C6E05B84E7D8C2A6F19B4E07D35") {}
    void Clean() override {
        DeleteFileW(main_.c_str());
        DeleteFileW(older_.c_str());
    }
    // The file exists as long as the returned owner is held, so callers keep it in a local even
    // when they do not use it again.
    std::unique_ptr<TestFile> MainLibrary(std::uint64_t size) { return std::make_unique<TestFile>(main_, size); }
    // The size 1234 plays no part in the result, since the detector asks only whether the older
    // library exists.
    std::unique_ptr<TestFile> OlderLibrary() { return std::make_unique<TestFile>(older_, 1234); }

    void ExpectCodec(const char* version, const char* state, const wchar_t* name) {
        ExpectFound(version);
        EXPECT_EQ(Text(record_->state), state);
        EXPECT_EQ(Text(record_->displayName), name);
    }
    void ExpectOlderLibrary() { ExpectCodec("3.11", "free", L"Zelto Codec"); }
    // The main library counts as size 0: alone it is no codec, and the older
    // library then decides.
    void ExpectMainLibraryPassedOver() {
        EXPECT_EQ(kzr::GetCodecLibrarySize(), 0u);
        kzr::DetectCodec(record_);
        ExpectNotFound();
        // Local to this check, so the older library is gone again when it returns and the caller
        // can go on with the main path alone.
        auto older = OlderLibrary();
        kzr::DetectCodec(record_);
        ExpectOlderLibrary();
    }
    // Fits only a record whose texts have not been set: a detector that finds nothing leaves
    // earlier texts in place, and the null checks would then fail.
    void ExpectNotFound() {
        EXPECT_EQ(record_->installed, 0);
        EXPECT_EQ(record_->version, nullptr);
        EXPECT_EQ(record_->state, nullptr);
        EXPECT_EQ(record_->locale, nullptr);
        EXPECT_EQ(record_->displayName, nullptr);
    }

    const std::wstring main_ = SystemDirectory() + L"\\Zelto.dll";
    const std::wstring older_ = SystemDirectory() + L"\\Zeltoc32.dll";
};

// One release as the detector should report it: the exact size of the main library in bytes, and
// the three texts that size selects.
struct Row {
    std::uint64_t size;
    const char* version;
    const char* state;
    const wchar_t* name;
};

const Row Rows[] = {
    {410112, "5.0", "free", L"Zelto Codec"},       {521728, "5.0", "pro", L"Zelto Pro Codec"},
    {523264, "5.0", "adware", L"Zelto Adware Codec"}, {528896, "5.0.1", "pro", L"Zelto Pro Codec"},
    {529408, "5.0.1", "adware", L"Zelto Adware Codec"}, {534528, "5.0.1", "free", L"Zelto Codec"},
    {569344, "4.12", "free", L"Zelto Codec"},      {584192, "5.0.3", "adware", L"Zelto Adware Codec"},
    {594432, "5.0.2", "pro", L"Zelto Pro Codec"},  {599040, "5.0.2", "free", L"Zelto Codec"},
    {600064, "5.0.3", "free", L"Zelto Codec"},     {600576, "5.0.3", "pro", L"Zelto Pro Codec"},
    {606720, "5.0.4", "adware", L"Zelto Adware Codec"}, {607744, "5.0.4", "pro", L"Zelto Pro Codec"},
    {609280, "5.1", "free", L"Zelto Codec"},       {614912, "5.1", "adware", L"Zelto Adware Codec"},
    {620094, "5.0.5", "adware", L"Zelto Adware Codec"}, {621568, "5.0.4", "free", L"Zelto Codec"},
    {630784, "5.0.5", "pro", L"Zelto Pro Codec"},  {638976, "5.0.5", "free", L"Zelto Codec"},
    {676352, "5.1", "pro", L"Zelto Pro Codec"},    {680960, "5.1.1", "free", L"Zelto Codec"},
    {681984, "5.1.1", "adware", L"Zelto Adware Codec"}, {733696, "5.1.1", "pro", L"Zelto Pro Codec"},
};

class CodecTableRow : public CodecDetector, public testing::WithParamInterface<Row> {};

TEST_P(CodecTableRow, MainLibraryOfTheRowsSizeIsThatRelease) {
    const Row& row = GetParam();
    auto library = MainLibrary(row.size);
    EXPECT_EQ(kzr::GetCodecLibrarySize(), row.size);
    kzr::DetectCodec(record_);
    ExpectCodec(row.version, row.state, row.name);
}

// The empty first argument leaves the suite name without a prefix. The size in decimal digits is a
// valid test name, and a failure names its row.
INSTANTIATE_TEST_SUITE_P(, CodecTableRow, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::to_string(info.param.size); });

// Sizes that match no row leave the decision to the older library.
class CodecUnlistedSize : public CodecDetector, public testing::WithParamInterface<std::uint64_t> {};

// The same record is used twice: first the unlisted library alone must leave it empty, then adding
// the older library must turn it into 3.11.
TEST_P(CodecUnlistedSize, MatchesNoRowAndFallsBackOnTheOlderLibrary) {
    auto library = MainLibrary(GetParam());
    EXPECT_EQ(kzr::GetCodecLibrarySize(), GetParam());
    kzr::DetectCodec(record_);
    ExpectNotFound();
    auto older = OlderLibrary();
    kzr::DetectCodec(record_);
    ExpectOlderLibrary();
}

// 0 is a file that exists but is empty. 606719 and 606721 lie one byte either side of the row
// 606720; 620032 and 620544 are the multiples of 512 around the row 620094; 733697 is just above
// the largest row. The last value is 4295377408, whose low 32 bits are the listed 410112.
INSTANTIATE_TEST_SUITE_P(, CodecUnlistedSize,
                         testing::Values(0, 1, 606719, 606721, 620032, 620544, 733697, FourGiB + 410112));

TEST_F(CodecDetector, OlderLibraryAloneIsVersion311) {
    auto older = OlderLibrary();
    EXPECT_EQ(kzr::GetCodecLibrarySize(), 0u);
    kzr::DetectCodec(record_);
    ExpectOlderLibrary();
}

TEST_F(CodecDetector, ListedMainLibraryWinsOverTheOlderOne) {
    auto library = MainLibrary(569344);
    auto older = OlderLibrary();
    kzr::DetectCodec(record_);
    ExpectCodec("4.12", "free", L"Zelto Codec");
}

TEST_F(CodecDetector, NeitherLibraryLeavesEveryTextAlone) {
    kzr::DetectCodec(record_);
    ExpectNotFound();
    // The second pass starts from a record that claims to be installed and has texts. The detector
    // must reset installed to 0 but leave the locale and state as they were.
    kzrSetProductLocale(record_, "de");
    kzrSetProductState(record_, "pro");
    record_->installed = 1;
    kzr::DetectCodec(record_);
    EXPECT_EQ(record_->installed, 0);
    EXPECT_EQ(Text(record_->locale), "de");
    EXPECT_EQ(Text(record_->state), "pro");
    EXPECT_EQ(record_->version, nullptr);
    EXPECT_EQ(record_->displayName, nullptr);
}

TEST_F(CodecDetector, MainLibraryThatCannotBeReadCountsAsSizeZero) {
    auto library = MainLibrary(606720);
    {
        // While this handle is held, the read open fails and the size comes out as 0, which no row
        // lists. Once it is released, the same file is recognised as 5.0.4, so the failed open was
        // the only obstacle.
        ExclusiveOpen hold(main_);
        ExpectMainLibraryPassedOver();
    }
    kzr::DetectCodec(record_);
    ExpectCodec("5.0.4", "adware", L"Zelto Adware Codec");
}

// A directory bearing a library's name is no library: the existence probe
// does not open directories.
TEST_F(CodecDetector, DirectoriesNamedLikeTheLibrariesAreNotLibraries) {
    {
        kzr_test::TestDirectory main(main_);
        ExpectMainLibraryPassedOver();
    }
    kzr_test::TestDirectory older(older_);
    // Set beforehand so that the 0 expected below must come from the detector and not from a fresh
    // record.
    record_->installed = 1;
    kzr::DetectCodec(record_);
    EXPECT_EQ(record_->installed, 0);
}

TEST_F(CodecDetector, FoundCodecReplacesAnEarlierLocale) {
    kzrSetProductLocale(record_, "fr");
    auto library = MainLibrary(630784);
    kzr::DetectCodec(record_);
    ExpectCodec("5.0.5", "pro", L"Zelto Pro Codec");
}

// There is nothing to compare: the test passes if the call returns.
TEST_F(CodecDetector, NullRecordIsIgnored) { kzr::DetectCodec(nullptr); }

TEST_F(CodecDetector, FailedCopyKeepsThatFieldAndLeaksNothing) {
    auto library = MainLibrary(599040);
    // Makes the k-th allocation inside the detector fail, for k = 1, 2, 3 and so on, until a run
    // needs fewer than k and the helper returns false. That last run is a complete one, so the
    // full result can be checked after the loop.
    for (long k = 1;; ++k) {
        // Reset in every round, outside the failing call, so that "old" afterwards means a kept
        // field and "free" a finished copy. Either is allowed, but installed must be 1 even when a
        // copy failed.
        kzrSetProductState(record_, "old");
        if (!kzr_test::CallFailingAllocation(k, [&] { kzr::DetectCodec(record_); })) break;
        EXPECT_EQ(record_->installed, 1);
        EXPECT_TRUE(Text(record_->state) == "old" || Text(record_->state) == "free");
    }
    ExpectCodec("5.0.2", "free", L"Zelto Codec");
}

TEST_F(CodecDetector, ScanReportsTheLibraryUnlessTheCodecHasAnUninstallEntry) {
    auto library = MainLibrary(681984);
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    kzrGetInstalledProductVersions(list);
    // Looked up once and read again after the second scan, because a scan updates the list's
    // records in place.
    const TLMProductVersionInfo* codec = kzrGetTLMProductVersion("A91F3C6E05B84E7D8C2A6F19B4E07D35", list);
    EXPECT_EQ(codec->installed, 1);
    EXPECT_EQ(Text(codec->version), "5.1.1");
    EXPECT_EQ(Text(codec->state), "adware");
    {
        // The library file is still there, so 6.0 in place of 5.1.1 shows that the entry takes
        // precedence over the detector.
        kzr_test::TestKey entry(HKEY_LOCAL_MACHINE, kzr_test::UninstallEntryPath("A91F3C6E05B84E7D8C2A6F19B4E07D35"));
        entry.Text(L"DisplayVersion", L"6.0").Text(L"State", L"pro").Text(L"Locale", L"de").Text(L"DisplayName", L"Entry");
        kzrGetInstalledProductVersions(list);
        EXPECT_EQ(codec->installed, 1);
        EXPECT_EQ(Text(codec->version), "6.0");
        EXPECT_EQ(Text(codec->displayName), L"Entry");
    }
    kzrDeallocateTLMProductVersionList(list);
}

}  // namespace
