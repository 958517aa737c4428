// The scan: Uninstall entries, the value-to-text rule, the handler table and
// the walk over the list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/call_log.h"
#include "support/fixtures.h"

using kzr_test::CallFailingAllocation;
using kzr_test::LiveBlocks;
using kzr_test::TestKey;
using kzr_test::Text;
using kzr_test::UninstallEntryPath;
using kzr_test::Utf16Bytes;

namespace {

// Checks whole scans against Uninstall keys under HKLM: which value lands in which field, how
// value data becomes text, when a code's handler steps in and where the walk over the list ends.
// An Entry's key exists for the object's scope, and the Scan fixture holds one list whose records
// the tests reach through Add and ScanOne. A scan covers the whole list, so records added earlier
// in a test are settled again by later scans. Texts that a scan does not write survive from
// before, which is why several tests scan twice and others start a new list.
const char AutoUpdate[] = "4E7A91C03B2F4D68A5E1C9B07F3D2A64";
const char Player[] = "C2B85E17F94A4B03961D7E2A5C08B3F1";
const char Codec[] = "A91F3C6E05B84E7D8C2A6F19B4E07D35";
const char Tool[] = "3D8E0B7A61C94F25B7A3E8D16C2F095B";
const char Other[] = "0123456789ABCDEF0123456789ABCDEF";

// Stands in the order in which the scan reads the values. The `missing` index of Entry and the
// loops over four values count through this array, from 0 for DisplayVersion to 3 for DisplayName.
const wchar_t* const ValueNames[] = {L"DisplayVersion", L"State", L"Locale", L"DisplayName"};

// An Uninstall entry for `code` with the four values, each given as text.
struct Entry {
    // The value at index `missing` is not created at all, which differs from creating it with an
    // empty text. The default of -1 matches no index, so all four exist.
    explicit Entry(const std::string& code, const std::wstring& version = L"5.1.1", const std::wstring& state = L"pro",
                   const std::wstring& locale = L"de", const std::wstring& name = L"Product Name", int missing = -1)
        : key(HKEY_LOCAL_MACHINE, UninstallEntryPath(code)) {
        const std::wstring texts[] = {version, state, locale, name};
        for (int i = 0; i < 4; ++i)
            if (i != missing) key.Text(ValueNames[i], texts[i]);
    }
    TestKey key;
};

// One list for a test, released at its end; blocks must balance.
class Scan : public testing::Test {
protected:
    void SetUp() override {
        // Read before the list is allocated, so the list's own blocks must be gone again when
        // TearDown compares.
        before_ = LiveBlocks();
        list_ = kzrAllocateTLMProductVersionList();
    }
    void TearDown() override {
        // Releases whatever list_ points to at the end, so a test that starts a new list has to
        // release the old one first.
        kzrDeallocateTLMProductVersionList(list_);
        EXPECT_EQ(LiveBlocks(), before_) << "blocks left allocated";
    }
    // An add fills an empty head or appends at the end, so the new record is found in the last
    // node. The list keeps owning it: the pointer is dead once list_ is released.
    TLMProductVersionInfo* Add(const char* code) {
        kzrAddGuidToTLMProductVersionList(code, list_);
        TLMProductVersionList* node = list_;
        while (node->next) node = node->next;
        return node->info;
    }
    // Scans the whole list, not just the new record, so what earlier records hold may change as
    // well.
    TLMProductVersionInfo* ScanOne(const char* code) {
        TLMProductVersionInfo* record = Add(code);
        EXPECT_EQ(kzrGetInstalledProductVersions(list_), 0);
        return record;
    }
    void Rescan() { EXPECT_EQ(kzrGetInstalledProductVersions(list_), 0); }

    TLMProductVersionList* list_ = nullptr;
    long before_ = 0;
};

TEST_F(Scan, NullListYieldsOneEmptyListZero) {
    EXPECT_EQ(kzrGetInstalledProductVersions(nullptr), 1);
    EXPECT_EQ(kzrGetInstalledProductVersions(list_), 0);
    EXPECT_EQ(list_->info, nullptr);
}

TEST_F(Scan, CompleteEntryGivesItsFourTextsExactly) {
    // Characters beyond one byte appear only in the name, the one field that is wide; the last of
    // them takes two UTF-16 units.
    Entry entry(Other, L"5.1.1", L"adware", L"fr", L"Zelto \u00c9dition \u4e2d\u6587 \U0001F600");
    TLMProductVersionInfo* r = ScanOne(Other);
    EXPECT_EQ(r->installed, 1);
    EXPECT_EQ(Text(r->version), "5.1.1");
    EXPECT_EQ(Text(r->state), "adware");
    EXPECT_EQ(Text(r->locale), "fr");
    EXPECT_EQ(Text(r->displayName), L"Zelto \u00c9dition \u4e2d\u6587 \U0001F600");
}

TEST_F(Scan, EmptyValuesAreEmptyTextsNotMissingOnes) {
    Entry entry(Other, L"", L"", L"", L"");
    TLMProductVersionInfo* r = ScanOne(Other);
    // What counts is that the four values can be read, not what they contain.
    EXPECT_EQ(r->installed, 1);
    EXPECT_EQ(Text(r->version), "");
    EXPECT_EQ(Text(r->state), "");
    EXPECT_EQ(Text(r->locale), "");
    EXPECT_EQ(Text(r->displayName), L"");
}

// Reading stops at the first missing value: fields before it get the new
// texts, it and the ones after keep the texts of the scan before.
TEST_F(Scan, ReadingStopsAtTheFirstMissingValue) {
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(missing);
        TLMProductVersionInfo* r = Add(Other);
        {
            // Fills the four fields with the old texts. The block ends this entry before the next
            // one is made under the same key.
            Entry entry(Other, L"v1", L"s1", L"l1", L"n1");
            Rescan();
        }
        Entry entry(Other, L"v2", L"s2", L"l2", L"n2", missing);
        Rescan();
        EXPECT_EQ(r->installed, 0);
        // With missing at 2, version and state become "v2" and "s2", while the locale keeps "l1".
        // DisplayName is read last, so it keeps "n1" in each round.
        EXPECT_EQ(Text(r->version), missing > 0 ? "v2" : "v1");
        EXPECT_EQ(Text(r->state), missing > 1 ? "s2" : "s1");
        EXPECT_EQ(Text(r->locale), missing > 2 ? "l2" : "l1");
        EXPECT_EQ(Text(r->displayName), L"n1");
        kzrDeallocateTLMProductVersionList(list_);
        list_ = kzrAllocateTLMProductVersionList();
    }
}

TEST_F(Scan, EntryWithoutDisplayVersionChangesNoTextAndRunsNoHandler) {
    // The key exists and lacks only DisplayVersion. The handler for this code would set a name and
    // `installed` without any key, so a null name shows that the mere key keeps it from running.
    Entry entry(AutoUpdate, L"", L"", L"", L"", 0);
    TLMProductVersionInfo* r = Add(AutoUpdate);
    kzrSetProductLocale(r, "xx");
    Rescan();
    EXPECT_EQ(r->installed, 0);
    EXPECT_EQ(r->version, nullptr);
    EXPECT_EQ(r->state, nullptr);
    EXPECT_EQ(Text(r->locale), "xx");
    EXPECT_EQ(r->displayName, nullptr);
}

// How value data of each shape becomes text.
struct ValueCase {
    const char* name;
    DWORD type;
    // Written to the registry byte for byte, so a case can leave out the terminator or have an odd
    // length.
    std::vector<std::uint8_t> data;
    std::wstring expected;
};

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::uint8_t> Terminator = {0, 0};

class ValueText : public Scan, public testing::WithParamInterface<ValueCase> {};

TEST_P(ValueText, DisplayNameTakesTheUnitsUpToTheFirstZeroWithinTheDeliveredBytes) {
    const ValueCase& c = GetParam();
    // DisplayName is left out here and written raw below. It is read last and kept wide, so the
    // whole text can be compared and the other three values are in place.
    Entry entry(Other, L"1", L"s", L"l", L"", 3);
    entry.key.Raw(L"DisplayName", c.type, c.data);
    TLMProductVersionInfo* r = ScanOne(Other);
    EXPECT_EQ(r->installed, 1);
    EXPECT_EQ(Text(r->displayName), c.expected);
}

// 1024 units are 2048 bytes, the largest value that is read: 1023 units leave room for a stored
// terminator, 1024 fill the buffer without one.
const std::wstring Units1023(1023, L'n');
const std::wstring Units1024(1024, L'n');

// The type does not matter, only the bytes, read as 16-bit units. Five bytes hold two whole units,
// hence "ab", and a single byte holds none. The DWORD bytes 42 00 41 00 give "BA". A zero unit
// ends the text even when more follows: the binary case stops at "12" and never reaches the 3.
INSTANTIATE_TEST_SUITE_P(
    , ValueText,
    testing::Values(
        ValueCase{"NoTerminator", REG_SZ, Utf16Bytes(L"abc"), L"abc"},
        ValueCase{"OddLength", REG_SZ, {'a', 0, 'b', 0, 'c'}, L"ab"},
        ValueCase{"OneByte", REG_SZ, {'a'}, L""},
        ValueCase{"MultiStringGivesItsFirst", REG_MULTI_SZ,
                  Concat(Concat(Concat(Utf16Bytes(L"first"), Terminator), Utf16Bytes(L"second")),
                         Concat(Terminator, Terminator)),
                  L"first"},
        ValueCase{"Dword", REG_DWORD, {0x42, 0x00, 0x41, 0x00}, L"BA"},
        ValueCase{"DwordWithZeroUnit", REG_DWORD, {0x42, 0x00, 0x00, 0x00}, L"B"},
        ValueCase{"Binary", REG_BINARY, {0x31, 0x00, 0x32, 0x00, 0x00, 0x00, 0x33, 0x00}, L"12"},
        ValueCase{"ExpandStringNotExpanded", REG_EXPAND_SZ, Concat(Utf16Bytes(L"%SystemRoot%"), Terminator),
                  L"%SystemRoot%"},
        ValueCase{"Exactly2048BytesWithTerminator", REG_SZ, Concat(Utf16Bytes(Units1023), Terminator), Units1023},
        ValueCase{"Exactly2048BytesWithoutTerminator", REG_SZ, Utf16Bytes(Units1024), Units1024}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(Scan, ValueLargerThanTheBufferIsMissing) {
    for (int value = 0; value < 4; ++value) {
        SCOPED_TRACE(value);
        Entry entry(Other, L"1", L"s", L"l", L"n", value);
        entry.key.Text(ValueNames[value], std::wstring(1024, L'x'));  // 2050 bytes with its terminator
        TLMProductVersionInfo* r = ScanOne(Other);
        EXPECT_EQ(r->installed, 0);
        // The list is new in each round, so a non-null field was written by this very scan. A
        // value too large to read acts like a missing one: with value at 2, version and state are
        // there, locale and name are not.
        const bool written[] = {r->version != nullptr, r->state != nullptr, r->locale != nullptr,
                                r->displayName != nullptr};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(written[i], i < value) << i;
        kzrDeallocateTLMProductVersionList(list_);
        list_ = kzrAllocateTLMProductVersionList();
    }
}

TEST_F(Scan, NarrowFieldsTakeTheLowByteOfEachUnit) {
    Entry entry(Other, L"\u00e9\u0141x", L"a\u0100b", L"\u00ff", L"a\u0100b\u00e9");
    TLMProductVersionInfo* r = ScanOne(Other);
    EXPECT_EQ(r->installed, 1);
    // 0x00E9 keeps E9 and 0x0141 keeps 41, the letter A. The escape \x41 ends before the x because
    // x is no hex digit.
    EXPECT_EQ(Text(r->version), "\xe9\x41x");
    // The units a, U+0100 and b are stored as the bytes 61 00 62, so reading the field as a C
    // string stops after the first.
    EXPECT_EQ(Text(r->state), "a") << "U+0100 ends the narrow text with a zero byte";
    EXPECT_EQ(r->state[2], 'b') << "the block still holds one byte per unit";
    EXPECT_EQ(Text(r->locale), "\xff");
    EXPECT_EQ(Text(r->displayName), L"a\u0100b\u00e9");
}

TEST_F(Scan, CatalogueOnAnEmptyMachineFindsOnlyTheAutoUpdateComponent) {
    // A list of its own beside the fixture's empty one; it has to be released here.
    TLMProductVersionList* catalogue = kzrAllocateListOfAllZeltoProducts();
    EXPECT_EQ(kzrGetInstalledProductVersions(catalogue), 0);
    const TLMProductVersionInfo* first = catalogue->info;
    // This component counts as installed without any key, because its handler writes fixed values.
    // The other three catalogue products stay at 0 when the registry has nothing for them.
    EXPECT_EQ(first->installed, 1);
    EXPECT_EQ(Text(first->displayName), L"Auto Update");
    EXPECT_EQ(Text(first->version), "1.0");
    EXPECT_EQ(Text(first->state), "free");
    EXPECT_EQ(Text(first->locale), "en");
    for (const TLMProductVersionList* node = catalogue->next; node; node = node->next)
        EXPECT_EQ(node->info->installed, 0) << node->info->guid;
    kzrDeallocateTLMProductVersionList(catalogue);
}

TEST_F(Scan, AnEntryOfItsOwnKeepsEveryCatalogueProductFromItsHandler) {
    for (const char* code : {AutoUpdate, Player, Codec, Tool}) {
        SCOPED_TRACE(code);
        {
            Entry entry(code, L"9.9", L"pro", L"de", L"From Entry");
            TLMProductVersionInfo* r = ScanOne(code);
            EXPECT_EQ(r->installed, 1);
            EXPECT_EQ(Text(r->version), "9.9");
            EXPECT_EQ(Text(r->state), "pro");
            EXPECT_EQ(Text(r->locale), "de");
            EXPECT_EQ(Text(r->displayName), L"From Entry");
        }
        // The complete entry is gone by now. This one gives no installed product, yet its key
        // still holds the handler back, so the name must stay null.
        Entry incomplete(code, L"9.9", L"pro", L"de", L"", 2);  // no "Locale"
        // On the old list the name "From Entry" would remain from the scan before, and a null name
        // could not be expected.
        kzrDeallocateTLMProductVersionList(list_);
        list_ = kzrAllocateTLMProductVersionList();
        TLMProductVersionInfo* r = ScanOne(code);
        EXPECT_EQ(r->installed, 0);
        EXPECT_EQ(Text(r->version), "9.9");
        EXPECT_EQ(r->displayName, nullptr) << "no handler wrote its name";
        kzrDeallocateTLMProductVersionList(list_);
        list_ = kzrAllocateTLMProductVersionList();
    }
}

TEST_F(Scan, KeyNamesMatchWithoutCaseButHandlerCodesWithCase) {
    // No entry exists for this code, and in lower case it does not match the handler table either,
    // so nothing is written.
    std::string lower = Codec;
    for (char& c : lower) c = static_cast<char>(tolower(c));
    TLMProductVersionInfo* noEntry = ScanOne(lower.c_str());
    EXPECT_EQ(noEntry->installed, 0);
    EXPECT_EQ(noEntry->displayName, nullptr);

    // The stronger case: in upper case this code is reported as installed with no key at all, so a
    // 0 here can only mean that its handler was not chosen.
    std::string lowerAuto = AutoUpdate;
    for (char& c : lowerAuto) c = static_cast<char>(tolower(c));
    TLMProductVersionInfo* autoLower = Add(lowerAuto.c_str());
    Rescan();
    EXPECT_EQ(autoLower->installed, 0) << "no fixed values for a code that differs in case";
    EXPECT_EQ(autoLower->displayName, nullptr);

    Entry entry(Other, L"1.2");
    std::string otherLower = Other;
    for (char& c : otherLower) c = static_cast<char>(tolower(c));
    // The key was created with the upper-case code and is looked up in lower case; the registry
    // compares key names without case and finds it.
    TLMProductVersionInfo* found = Add(otherLower.c_str());
    Rescan();
    EXPECT_EQ(found->installed, 1);
    EXPECT_EQ(Text(found->version), "1.2");
}

TEST_F(Scan, CodesAreUsedInTheKeyNameAsTheyStand) {
    TLMProductVersionInfo* empty = ScanOne("");
    EXPECT_EQ(empty->installed, 0);
    EXPECT_EQ(empty->displayName, nullptr);
    {
        // An empty code is neither refused nor skipped; it leads to a key name that consists of
        // the braces alone.
        Entry braces("", L"0.1");
        Rescan();
        EXPECT_EQ(empty->installed, 1) << "the key {} was read";
        EXPECT_EQ(Text(empty->version), "0.1");
    }
    // A byte above 0x7F: the scan has to widen it to the same character that the test used for the
    // key name, or the entry would not be found.
    const std::string odd = "\xe9-code";
    Entry latin(odd, L"0.2");
    TLMProductVersionInfo* r = Add(odd.c_str());
    Rescan();
    EXPECT_EQ(r->installed, 1);
    EXPECT_EQ(Text(r->version), "0.2");
}

TEST_F(Scan, CodeOutsideTheCatalogueWithoutEntryStaysAsItWas) {
    TLMProductVersionInfo* r = Add(Other);
    kzrSetProductState(r, "pro");
    kzrSetProductLocale(r, "de");
    // Set by hand so that the scan has something to clear. With neither an entry nor a handler,
    // `installed` is the only field that changes.
    r->installed = 1;
    Rescan();
    EXPECT_EQ(r->installed, 0);
    EXPECT_EQ(Text(r->state), "pro");
    EXPECT_EQ(Text(r->locale), "de");
    EXPECT_EQ(r->version, nullptr);
}

TEST_F(Scan, WalkEndsAtTheFirstNodeWithoutARecord) {
    Entry entry(Other);
    TLMProductVersionInfo* first = Add(Other);
    TLMProductVersionList* gap = kzrAllocateTLMProductVersionList();
    TLMProductVersionList* last = kzrAllocateTLMProductVersionList();
    // This code would get its fixed name even without a key, so the null name below shows that the
    // walk never came this far.
    last->info = kzrAllocateTLMProductVersionInfo(AutoUpdate);
    last->info->installed = 1;
    list_->next = gap;
    gap->next = last;
    Rescan();
    EXPECT_EQ(first->installed, 1);
    EXPECT_EQ(last->info->installed, 1) << "not even cleared";
    EXPECT_EQ(last->info->displayName, nullptr);
}

TEST_F(Scan, RecordsOfOneCodeAreEachSettledAndRescansReplaceWhatTheyWrite) {
    // Held by pointer so that the key can be removed in mid-test while the list and its records
    // live on.
    auto* entry = new Entry(Other, L"1.0", L"free", L"en", L"Name");
    TLMProductVersionInfo* a = Add(Other);
    TLMProductVersionInfo* b = Add(Other);
    Rescan();
    for (TLMProductVersionInfo* r : {a, b}) {
        EXPECT_EQ(r->installed, 1);
        EXPECT_EQ(Text(r->version), "1.0");
    }
    // Each record owns its own copy; a block shared by both would be released twice along with the
    // list.
    EXPECT_NE(a->version, b->version);
    Rescan();
    EXPECT_EQ(Text(a->version), "1.0");
    delete entry;
    Rescan();
    for (TLMProductVersionInfo* r : {a, b}) {
        EXPECT_EQ(r->installed, 0);
        EXPECT_EQ(Text(r->version), "1.0");
        EXPECT_EQ(Text(r->state), "free");
        EXPECT_EQ(Text(r->locale), "en");
        EXPECT_EQ(Text(r->displayName), L"Name");
    }
}

TEST_F(Scan, EveryExportKeepsTheCallersLastError) {
    // Created before the error value is set, since making keys may itself change the last error.
    Entry entry(Other);
    SetLastError(12345);
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    kzrAddGuidToTLMProductVersionList(Other, list);
    // The list now mixes a code that has an entry with one that has none, so the scan below meets
    // both outcomes.
    kzrAddGuidToTLMProductVersionList("NO-SUCH-CODE", list);
    TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("X");
    kzrSetProductLocale(record, "en");
    kzrSetProductState(record, "pro");
    kzrAddProductVersionInfoToTLMProductVersionList(record, list);
    EXPECT_EQ(kzrGetInstalledProductVersions(list), 0);
    EXPECT_EQ(kzrGetTLMProductVersion("none", list), nullptr);
    kzrDeallocateTLMProductVersionList(list);
    EXPECT_EQ(GetLastError(), 12345u);
}

// Each allocation of a scan fails in turn: the field concerned keeps its old
// text, every other one is written, and nothing leaks. The key path of an
// ordinary code takes no allocation: the four texts are all there is.
TEST_F(Scan, MemoryFailureWhileStoringAnEntryLeavesOnlyThatField) {
    Entry entry(Other, L"5.1", L"pro", L"de", L"Name");
    TLMProductVersionInfo* r = Add(Other);
    long k = 1;
    for (;; ++k) {
        // Puts the old text back before each round, so that "pro" can only come from the scan that
        // follows. It runs outside the counted call, so its own allocation does not shift k.
        kzrSetProductState(r, "old");
        const bool failed = CallFailingAllocation(k, [&] { Rescan(); });
        if (!failed) break;
        EXPECT_EQ(r->installed, 1);
        // The copies are made in reading order, so k = 2 hits the state. At k = 1 the version's
        // copy fails and the state is written all the same: unlike a missing value, a failed copy
        // does not stop the reading.
        EXPECT_EQ(Text(r->state), k == 2 ? "old" : "pro");
        EXPECT_EQ(Text(r->locale), "de");
    }
    EXPECT_EQ(k, 5) << "four texts";
    EXPECT_EQ(Text(r->version), "5.1");
    EXPECT_EQ(Text(r->displayName), L"Name");
}

TEST_F(Scan, FixedValuesStandThoughOneOfTheirTextsFails) {
    TLMProductVersionInfo* r = Add(AutoUpdate);
    for (long k = 1;; ++k) {
        // The first round without a failure ends the sweep and fills in any text still missing,
        // which the checks below rely on.
        if (!CallFailingAllocation(k, [&] { Rescan(); })) break;
        EXPECT_EQ(r->installed, 1) << "allocation " << k;
    }
    EXPECT_EQ(Text(r->displayName), L"Auto Update");
    EXPECT_EQ(Text(r->version), "1.0");
}

// A code too long for the stack buffer: its path takes a block, and without
// that block the entry is not looked at and the record stays as it was.
TEST_F(Scan, VeryLongCodeNeedsABlockForItsPathAndIsSettledWithoutOne) {
    const std::string longCode(700, 'C');
    // The line the call log is expected to hold for one attempt to open this key when it does not
    // exist.
    const std::string entryOpen =
        "open HKLM SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + longCode + "}: absent";
    TLMProductVersionInfo* r = Add(longCode.c_str());
    kzrSetProductState(r, "old");
    kzr_test::calls::StartRecording();
    // The list holds only the long code, so the first allocation of the scan is the block for its
    // path. The empty log then shows that no key was even tried.
    EXPECT_TRUE(CallFailingAllocation(1, [&] { Rescan(); }));
    EXPECT_EQ(kzr_test::calls::StopRecording(), std::vector<std::string>{});
    // Cleared although the entry could not be looked for: the record is settled as not installed
    // and keeps its texts.
    EXPECT_EQ(r->installed, 0);
    EXPECT_EQ(Text(r->state), "old");
    kzr_test::calls::StartRecording();
    Rescan();
    // With the block available the key is tried once and found absent; the code has no handler, so
    // nothing else is opened.
    EXPECT_EQ(kzr_test::calls::StopRecording(), std::vector<std::string>{entryOpen});

    // A long code that still fits the stack buffer allocates only its texts.
    const std::string fits(250, 'D');
    Entry entry(fits);
    TLMProductVersionInfo* f = Add(fits.c_str());
    // The counter keeps running, so only the difference matters. The long code's record is still
    // in the list and is scanned again, which adds its path block to the four texts.
    const long attempts = kzr_test::AllocationAttempts();
    Rescan();
    EXPECT_EQ(kzr_test::AllocationAttempts() - attempts, 4 + 1) << "the fits code's four texts, the long one's path";
    EXPECT_EQ(f->installed, 1);
}

}  // namespace
