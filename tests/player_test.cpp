// The player detector against real keys in the prefix's HKLM.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "detectors/detectors.h"
#include "detectors/player_version.h"
#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/fixtures.h"
#include "support/record_test.h"

using kzr_test::DeleteKeyTree;
using kzr_test::LiveBlocks;
using kzr_test::TestKey;
using kzr_test::Text;

namespace {

const wchar_t EntryPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelto Player";
const wchar_t MakerPath[] = L"SOFTWARE\\Ostrabel\\Zelto Player";
const wchar_t Version21Path[] = L"Software\\Ostrabel\\Zelto Player 2.1";
const wchar_t Version20Path[] = L"Software\\Ostrabel\\Zelto Player 2.0";

struct RuleCase {
    const wchar_t* value;
    const char* version;
};

TEST(PlayerVersionRule, FirstFiveCharactersWithDotsAtOneAndThree) {
    // Positions 1 and 3 become dots whatever stood there, and nothing is padded: "1234" turns into
    // "1.3.", "123" into "1.3", and "2.0.12" is cut to "2.0.1". In the last case U+0131 keeps only
    // its low byte 0x31, the digit 1.
    const RuleCase cases[] = {{L"1,2,3,0", "1.2.3"}, {L"1.2.3", "1.2.3"}, {L"2.0.12", "2.0.1"}, {L"1,2", "1.2"},
                              {L"123", "1.3"},       {L"7", "7"},         {L"", ""},            {L"1234", "1.3."},
                              {L"\u0131x\u00e9", "1.\xe9"}};
    for (const RuleCase& c : cases) {
        char out[kzr::PlayerVersionMaxLength];
        const std::size_t n = kzr::PlayerVersionText(c.value, kzr::TextLength(c.value), out);
        EXPECT_EQ(std::string(out, n), c.version) << c.version;
    }
}

class PlayerDetector : public kzr_test::RecordTest {
protected:
    PlayerDetector() : RecordTest("C2B85E17F94A4B03961D7E2A5C08B3F1") {}
    void Clean() override {
        DeleteKeyTree(HKEY_LOCAL_MACHINE, EntryPath);
        // The maker's key and both version keys lie below this one, so a single deletion covers
        // the three.
        DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel");
    }
    static std::unique_ptr<TestKey> Key(const wchar_t* path) { return std::make_unique<TestKey>(HKEY_LOCAL_MACHINE, path); }

    // The fixed name and state are written whatever is found.
    void Detect() {
        kzr::DetectPlayer(record_);
        EXPECT_EQ(Text(record_->displayName), L"Zelto Player");
        EXPECT_EQ(Text(record_->state), "free");
    }
};

TEST_F(PlayerDetector, NoKeyLeavesVersionAndLocaleAsTheyWere) {
    Detect();
    EXPECT_EQ(record_->installed, 0);
    EXPECT_EQ(record_->version, nullptr);
    EXPECT_EQ(record_->locale, nullptr);
    // The second run starts from stale values: `installed` has to be cleared, while the locale
    // stays because no probe found anything.
    kzrSetProductLocale(record_, "de");
    record_->installed = 1;
    Detect();
    EXPECT_EQ(record_->installed, 0);
    EXPECT_EQ(Text(record_->locale), "de");
}

TEST_F(PlayerDetector, UninstallEntryGivesItsWholeDisplayVersion) {
    // 1006 characters, far more than the five that the playerVersion rule keeps: DisplayVersion is
    // taken over unshortened.
    const std::wstring longVersion = L"3.0.1." + std::wstring(1000, L'9');
    auto entry = Key(EntryPath);
    entry->Text(L"DisplayVersion", longVersion);
    auto maker = Key(MakerPath);  // never reached
    Detect();
    ExpectFound(std::string(longVersion.begin(), longVersion.end()));
}

TEST_F(PlayerDetector, UninstallEntryWithoutUsableDisplayVersionHandsOnToTheNextProbe) {
    auto entry = Key(EntryPath);
    auto version20 = Key(Version20Path);
    // The entry's key exists but has no DisplayVersion, so it does not count as found and the 2.0
    // key answers.
    Detect();
    ExpectFound("2.0");
    entry->Text(L"DisplayVersion", std::wstring(1024, L'1'));  // 2050 bytes: too large
    Detect();
    ExpectFound("2.0");
    entry->Text(L"DisplayVersion", std::wstring(1023, L'1'));  // exactly 2048 bytes
    Detect();
    ExpectFound(std::string(1023, '1'));
}

TEST_F(PlayerDetector, MakerKeyWithoutApplicationDirIsVersion1xx) {
    auto maker = Key(MakerPath);
    Detect();
    ExpectFound("1.x.x");
    // This value is not used as long as applicationdir cannot be read, so the fixed text stays.
    maker->Text(L"playerVersion", L"1,2,3,0");
    Detect();
    ExpectFound("1.x.x");
    maker->Text(L"applicationdir", std::wstring(260, L'd'));  // 522 bytes: too large for its buffer
    Detect();
    ExpectFound("1.x.x");
}

TEST_F(PlayerDetector, MakerKeyWithApplicationDirTakesPlayerVersion) {
    auto maker = Key(MakerPath);
    maker->Text(L"applicationdir", L"C:\\Program Files\\Zelto").Text(L"playerVersion", L"1,2,3,0");
    auto version21 = Key(Version21Path);  // never reached
    Detect();
    ExpectFound("1.2.3");
    // 259 characters and the terminator are 260 units, the largest size still read. The first
    // five, "2,000", become "2.0.0".
    maker->Text(L"playerVersion", L"2,0" + std::wstring(256, L'0'));  // exactly 520 bytes
    Detect();
    ExpectFound("2.0.0");
}

TEST_F(PlayerDetector, MakerKeyWithoutReadablePlayerVersionKeepsTheVersion) {
    auto maker = Key(MakerPath);
    maker->Text(L"applicationdir", L"C:\\Zelto");
    Detect();
    ExpectFound(std::nullopt);
    maker->Text(L"playerVersion", L"4,5,6,7");
    Detect();
    // The value cannot be read, so the "4.5.6" stored by the run before must survive this one.
    maker->Text(L"playerVersion", std::wstring(260, L'9'));  // 522 bytes: too large
    Detect();
    ExpectFound("4.5.6");
}

TEST_F(PlayerDetector, VersionKeysAloneAndTogether) {
    {
        auto version20 = Key(Version20Path);
        Detect();
        ExpectFound("2.0");
        auto version21 = Key(Version21Path);
        Detect();
        ExpectFound("2.1");
    }
    // The keys of the block above are gone by now, so this run meets the 2.1 key alone.
    auto version21 = Key(Version21Path);
    Detect();
    ExpectFound("2.1");
}

TEST_F(PlayerDetector, NullRecordIsIgnored) { kzr::DetectPlayer(nullptr); }

TEST_F(PlayerDetector, FailedCopiesKeepTheirFieldsAndLeakNothing) {
    auto maker = Key(MakerPath);
    maker->Text(L"applicationdir", L"C:\\Zelto").Text(L"playerVersion", L"5,1,1,0");
    for (long k = 1;; ++k) {
        if (!kzr_test::CallFailingAllocation(k, [&] { kzr::DetectPlayer(record_); })) break;
        // A failed copy of a text does not take back the finding itself.
        EXPECT_EQ(record_->installed, 1);
    }
    ExpectFound("5.1.1");
}

TEST_F(PlayerDetector, ScanCallsItOnlyWithoutAnEntryOfThePlayersCode) {
    // There is no Uninstall entry under the player's code, so the scan has to turn to the
    // detector, which then finds this key.
    auto maker = Key(MakerPath);
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    kzrGetInstalledProductVersions(list);
    const TLMProductVersionInfo* player = list->next->info;
    EXPECT_EQ(player->installed, 1);
    EXPECT_EQ(Text(player->version), "1.x.x");
    kzrDeallocateTLMProductVersionList(list);
}

}  // namespace
