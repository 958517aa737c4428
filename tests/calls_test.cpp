// What each record costs in registry and file calls, call by call: one
// Uninstall open per record, at most four value queries, and each detector's
// probes in their order and no further than the one that finds the product.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kzr11.h"
#include "support/call_log.h"
#include "support/fixtures.h"

using kzr_test::TestFile;
using kzr_test::TestKey;
using Log = std::vector<std::string>;

namespace {

// The codes are written bare, as callers pass them. EntryOpen adds the braces that the Uninstall
// subkey's name carries.
const char AutoUpdate[] = "4E7A91C03B2F4D68A5E1C9B07F3D2A64";
const char Player[] = "C2B85E17F94A4B03961D7E2A5C08B3F1";
const char Codec[] = "A91F3C6E05B84E7D8C2A6F19B4E07D35";
const char Tool[] = "3D8E0B7A61C94F25B7A3E8D16C2F095B";
const std::string Uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Builds the log line expected for opening a record's own Uninstall key: EntryOpen("OTHER", false)
// ends in "Uninstall\{OTHER}: absent".
std::string EntryOpen(const char* code, bool open) {
    return "open HKLM " + Uninstall + "{" + code + "}" + (open ? ": open" : ": absent");
}

// Appends the parts in order, so that a run of calls used in several expectations, such as
// makerProbe, can be written once. Logs are compared element by element, so the order of the parts
// matters.
Log Concat(std::initializer_list<Log> parts) {
    Log all;
    for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The calls one scan of a one-record list makes.
Log ScanCalls(const char* code) {
    TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
    kzrAddGuidToTLMProductVersionList(code, list);
    // Recording starts after the list is built and stops before it is freed, so the log holds the
    // scan's calls alone.
    kzr_test::calls::StartRecording();
    kzrGetInstalledProductVersions(list);
    Log log = kzr_test::calls::StopRecording();
    kzrDeallocateTLMProductVersionList(list);
    return log;
}

// Clears the maker's keys in both hives and the two libraries before and after each test, since
// anything left over would change the probes logged. Uninstall entries are not cleared here; the
// TestKey that creates one has to remove it.
class Calls : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    void Clean() {
        kzr_test::DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel");
        kzr_test::DeleteKeyTree(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel");
        DeleteFileW(main_.c_str());
        DeleteFileW(older_.c_str());
    }
    const std::wstring main_ = kzr_test::SystemDirectory() + L"\\Zelto.dll";
    const std::wstring older_ = kzr_test::SystemDirectory() + L"\\Zeltoc32.dll";
    // Spelled as the log prints it, letter case included, because it is compared as text; main_
    // and older_ serve to create and delete the files.
    const std::string system_ = "C:\\windows\\system32";
};

TEST_F(Calls, NothingInstalledEachDetectorProbesEveryPlaceOnce) {
    // Auto-update has no probes of its own: without an Uninstall entry, the failed open is its
    // whole cost.
    EXPECT_EQ(ScanCalls(AutoUpdate), Log{EntryOpen(AutoUpdate, false)});
    // The parentheses round Log{...} are needed: without them the preprocessor would split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(ScanCalls(Player), (Log{EntryOpen(Player, false), "open HKLM " + Uninstall + "Zelto Player: absent",
                                      "open HKLM SOFTWARE\\Ostrabel\\Zelto Player: absent",
                                      "open HKLM Software\\Ostrabel\\Zelto Player 2.1: absent",
                                      "open HKLM Software\\Ostrabel\\Zelto Player 2.0: absent"}));
    // The system directory is asked for again before each library, hence two sysdir lines.
    EXPECT_EQ(ScanCalls(Codec), (Log{EntryOpen(Codec, false), "sysdir 520",
                                     "file none share 1 " + system_ + "\\Zelto.dll: absent", "sysdir 520",
                                     "file none share 1 " + system_ + "\\Zeltoc32.dll: absent"}));
    EXPECT_EQ(ScanCalls(Tool),
              (Log{EntryOpen(Tool, false), "open HKCU SOFTWARE\\Ostrabel\\ZeltoForge\\General: absent"}));
    // A code that belongs to no detector still costs the one Uninstall open, and nothing after it.
    EXPECT_EQ(ScanCalls("OTHER"), Log{EntryOpen("OTHER", false)});
}

TEST_F(Calls, UninstallEntryCostsOneOpenAndAtMostFourQueries) {
    TestKey entry(HKEY_LOCAL_MACHINE, kzr_test::UninstallEntryPath(Codec));
    entry.Text(L"DisplayVersion", L"1").Text(L"State", L"s").Text(L"Locale", L"l").Text(L"DisplayName", L"n");
    // No sysdir or file line follows the close: an entry with a DisplayVersion settles the record,
    // and the codec's detector is not run.
    EXPECT_EQ(ScanCalls(Codec),
              (Log{EntryOpen(Codec, true), "query DisplayVersion 2048: read", "query State 2048: read",
                   "query Locale 2048: read", "query DisplayName 2048: read", "close"}));
    // The first missing value ends the queries. With State absent, Locale and DisplayName are not
    // asked for, yet the key is closed and the record still counts as settled.
    TestKey partial(HKEY_LOCAL_MACHINE, kzr_test::UninstallEntryPath(Tool));
    partial.Text(L"DisplayVersion", L"1");
    EXPECT_EQ(ScanCalls(Tool), (Log{EntryOpen(Tool, true), "query DisplayVersion 2048: read",
                                    "query State 2048: missing", "close"}));
}

TEST_F(Calls, PlayerStopsAtTheProbeThatFindsIt) {
    // Held by pointer so that the key can be removed halfway through the test, while version21
    // stays.
    auto maker = std::make_unique<TestKey>(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel\\Zelto Player");
    maker->Text(L"applicationdir", L"C:\\Zelto").Text(L"playerVersion", L"1,2,3,0");
    // Present from the start, yet missing from the logs until the maker's key is gone, which shows
    // that the probing stops early.
    TestKey version21(HKEY_LOCAL_MACHINE, L"Software\\Ostrabel\\Zelto Player 2.1");
    const Log makerProbe = {"open HKLM SOFTWARE\\Ostrabel\\Zelto Player: open", "query applicationdir 520: read",
                            "query playerVersion 520: read", "close"};
    EXPECT_EQ(ScanCalls(Player),
              Concat({{EntryOpen(Player, false), "open HKLM " + Uninstall + "Zelto Player: absent"}, makerProbe}));
    {
        // An entry without DisplayVersion does not identify the player: it is opened, queried once
        // and closed, and the probing moves on to the maker's key.
        TestKey entry(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelto Player");
        EXPECT_EQ(ScanCalls(Player),
                  Concat({{EntryOpen(Player, false), "open HKLM " + Uninstall + "Zelto Player: open",
                           "query DisplayVersion 2048: missing", "close"},
                          makerProbe}));
        // With the version present the same entry is enough, and the maker's key is not opened
        // although it exists.
        entry.Text(L"DisplayVersion", L"3.0");
        EXPECT_EQ(ScanCalls(Player), (Log{EntryOpen(Player, false), "open HKLM " + Uninstall + "Zelto Player: open",
                                          "query DisplayVersion 2048: read", "close"}));
    }
    // The 2.1 key now decides by its existence alone: it is opened and closed without a query, and
    // 2.0 is not tried.
    maker.reset();
    EXPECT_EQ(ScanCalls(Player), (Log{EntryOpen(Player, false), "open HKLM " + Uninstall + "Zelto Player: absent",
                                      "open HKLM SOFTWARE\\Ostrabel\\Zelto Player: absent",
                                      "open HKLM Software\\Ostrabel\\Zelto Player 2.1: open", "close"}));
}

TEST_F(Calls, CodecOpensTheMainLibraryTwiceAndTheOlderOneOnlyWithoutAMatch) {
    // The first open, with no access, only asks whether the file exists; the second, with read
    // access, is there to get the size.
    const Log mainFound = {"sysdir 520", "file none share 1 " + system_ + "\\Zelto.dll: open", "closefile",
                           "file read share 1 " + system_ + "\\Zelto.dll: open", "size", "closefile"};
    TestFile older(older_, 10);
    {
        // 609280 is a listed size, so the older library is not probed although it exists. The
        // block removes this file before the next one is created at the same path.
        TestFile library(main_, 609280);
        EXPECT_EQ(ScanCalls(Codec), Concat({{EntryOpen(Codec, false)}, mainFound}));
    }
    // One byte more matches no release, so the older library is tried. It is opened once and its
    // size is not read.
    TestFile unlisted(main_, 609281);
    EXPECT_EQ(ScanCalls(Codec),
              Concat({{EntryOpen(Codec, false)}, mainFound,
                      {"sysdir 520", "file none share 1 " + system_ + "\\Zeltoc32.dll: open", "closefile"}}));
}

TEST_F(Calls, ToolReadsItsKeyAndSizesTheExecutable) {
    const std::wstring exe = kzr_test::TempDirectory() + L"calls.exe";
    // Copies each wide unit into one char, which gives the logged path only while the temporary
    // directory's name is plain ASCII.
    std::string exeNarrow(exe.begin(), exe.end());
    TestKey key(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel\\ZeltoForge\\General");
    key.Text(L"ExePath", exe);
    TestFile file(exe, 389632);
    // The key's close comes last: the key stays open while the executable is probed and sized.
    EXPECT_EQ(ScanCalls(Tool), (Log{EntryOpen(Tool, false), "open HKCU SOFTWARE\\Ostrabel\\ZeltoForge\\General: open",
                                    "query ExePath 2048: read", "file none share 1 " + exeNarrow + ": open",
                                    "closefile", "file read share 1 " + exeNarrow + ": open", "size", "closefile",
                                    "close"}));
}

// An ExePath that exists but is empty is read successfully, so only the check on its text keeps
// the file calls from being made. The key must still be closed.
TEST_F(Calls, EmptyExePathAsksNoFile) {
    TestKey key(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel\\ZeltoForge\\General");
    key.Text(L"ExePath", L"");
    EXPECT_EQ(ScanCalls(Tool), (Log{EntryOpen(Tool, false), "open HKCU SOFTWARE\\Ostrabel\\ZeltoForge\\General: open",
                                    "query ExePath 2048: read", "close"}));
}

}  // namespace
