// Many threads at once, each on lists of its own: scans give the same
// records as a single-threaded scan, and every block comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/call_log.h"
#include "support/product_fixtures.h"

namespace {

// Together 8 x 2000 = 16000 scans run beside 4 x 20000 = 80000 short-lived lists, so scanning and
// list building overlap on the same heap.
constexpr int ScanThreads = 8;
constexpr int ScansPerThread = 2000;
constexpr int ListThreads = 4;
constexpr int ListsPerThread = 20000;

// Scans once on this thread for the expected records, then runs scanning threads and list-building
// threads together. Failures inside the threads are counted in atomics and checked after the
// joins. Machine is the fixture whose keys and files stay unchanged for the whole run.
template <typename Machine>
void ScanConcurrently() {
    Machine machine;
    // Read before the reference list exists, so the final comparison covers that list as well as
    // the ones the threads make.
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
                // The list is reused, so from the second pass on the scan meets records that
                // already hold texts. Scanning again has to give the same records as the one scan
                // of the reference list.
                if (kzrGetInstalledProductVersions(list) != 0 || kzr_test::TakeAll(list) != expected) ++mismatches;
            }
            kzrDeallocateTLMProductVersionList(list);
        });
    }
    for (int t = 0; t < ListThreads; ++t) {
        // The loop variable t is captured by value because the loop goes on changing it while the
        // thread runs; everything else is shared by reference and outlives the threads, which are
        // joined below.
        threads.emplace_back([&, t] {
            const std::string code = "THREAD" + std::to_string(t);
            for (int i = 0; i < ListsPerThread; ++i) {
                TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
                kzrAddGuidToTLMProductVersionList(code.c_str(), list);
                // This record is handed to the list below and is not released on its own:
                // releasing the list has to free it too, or the block count at the end comes out
                // too high.
                TLMProductVersionInfo* record = kzrAllocateTLMProductVersionInfo("OWN");
                kzrSetProductState(record, "pro");
                kzrSetProductLocale(record, "en");
                kzrAddProductVersionInfoToTLMProductVersionList(record, list);
                // Pointers are compared, not texts: the list must hold the very record that was
                // added, and the code added first must sit in the head node.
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

// An installer at work during the scans: one thread keeps creating,
// rewriting and deleting the Uninstall entry, the player's keys, the tool's
// key and the codec's library while others scan lists of their own. Every
// field of every record must be one of the texts that could be written
// whole, never a mixture of two.
namespace installer {

// In catalogue order. Only the first code gets an Uninstall entry from the installer thread.
const char* const Codes[] = {"4E7A91C03B2F4D68A5E1C9B07F3D2A64", "C2B85E17F94A4B03961D7E2A5C08B3F1",
                             "A91F3C6E05B84E7D8C2A6F19B4E07D35", "3D8E0B7A61C94F25B7A3E8D16C2F095B"};
const std::wstring Entry = kzr_test::UninstallEntryPath(Codes[0]);
const wchar_t Maker[] = L"SOFTWARE\\Ostrabel\\Zelto Player";
const wchar_t ToolKey[] = L"SOFTWARE\\Ostrabel\\ZeltoForge\\General";
const std::wstring Codec = kzr_test::SystemDirectory() + L"\\Zelto.dll";
const std::wstring ExeA = kzr_test::TempDirectory() + L"InstallerA.exe";
const std::wstring ExeB = kzr_test::TempDirectory() + L"InstallerB.exe";

using Texts = std::vector<std::optional<std::string>>;
using WideTexts = std::vector<std::optional<std::wstring>>;
const std::nullopt_t None = std::nullopt;

// What each field of the four records may hold: a text written whole by one
// of the installer's states, or what an earlier scan left (null at first).
struct Allowed {
    // A field is checked against its own list alone. A version from one installer state beside a
    // locale from another is therefore accepted; a single text made of two is not.
    Texts version, state, locale;
    WideTexts displayName;
};
// Rows are in catalogue order, because a record is matched to its row by index. Where a row has no
// None, such as the player's state and display name, the field must be set after every scan, even
// while the product is absent.
const Allowed Fields[] = {
    {{None, "1.0", "11.1.1", "22.2.2"}, {None, "free", "pro-one", "pro-two"}, {None, "en", "de", "fr"},
     {None, L"Auto Update", L"Entry One", L"Entry Two"}},
    {{None, "1.2.3", "4.5.6", "1.x.x"}, {"free"}, {None, "en"}, {L"Zelto Player"}},
    {{None, "5.0.4", "5.1.1"}, {None, "adware", "free"}, {None, "en"},
     {None, L"Zelto Adware Codec", L"Zelto Codec"}},
    {{None, "1.0", "1.0.3"}, {"pro"}, {None, "en"}, {L"Zelto Forge"}},
};

// An empty optional equals None, so a null field passes only where the list contains None.
template <typename T>
bool OneOf(const std::optional<T>& text, const std::vector<std::optional<T>>& allowed) {
    for (const auto& a : allowed)
        if (a == text) return true;
    return false;
}

bool Whole(const kzr_test::Snapshot& s, const Allowed& a) {
    return OneOf(s.version, a.version) && OneOf(s.state, a.state) && OneOf(s.locale, a.locale) &&
           OneOf(s.displayName, a.displayName);
}

// Creates the key when it is absent. A failure is ignored and leaves the value as it was, which is
// still a state the scanners accept.
void SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size is in bytes and includes the terminator: "de" is stored as (2 + 1) * 2 = 6 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Creates or resizes the file; a scan that holds it open may make this fail,
// as it would make an installer retry.
void SizeFile(const std::wstring& path, LONGLONG size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Moving the pointer and setting the end there both grows and truncates, without writing
    // content. A newly created file is briefly 0 bytes long before this, so a scan can also meet
    // it empty.
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
}

// One step of an eight-step cycle that writes, changes and removes what the scans look for.
// Nothing waits for the scanners, so a scan can fall between two writes of the same step.
void Step(int i) {
    const wchar_t* one = i % 2 ? L"One" : L"Two";
    switch (i % 8) {
    case 0:
    case 4:
        SetText(HKEY_LOCAL_MACHINE, Entry, L"DisplayVersion", i % 2 ? L"11.1.1" : L"22.2.2");
        SetText(HKEY_LOCAL_MACHINE, Entry, L"State", std::wstring(L"pro-") + (i % 2 ? L"one" : L"two"));
        SetText(HKEY_LOCAL_MACHINE, Entry, L"Locale", i % 2 ? L"de" : L"fr");
        SetText(HKEY_LOCAL_MACHINE, Entry, L"DisplayName", std::wstring(L"Entry ") + one);
        break;
    case 1:
        SetText(HKEY_LOCAL_MACHINE, Maker, L"applicationdir", L"C:\\Zelto");
        // The remainder by 3 varies the text from one cycle to the next: steps 1 and 17 write
        // 1,2,3,0 and step 9 writes 4,5,6,0.
        SetText(HKEY_LOCAL_MACHINE, Maker, L"playerVersion", i % 3 ? L"1,2,3,0" : L"4,5,6,0");
        break;
    case 2:
        // Steps 2 and 10 choose the first size and ExeA, step 18 the second size and ExeB. Both
        // executables stay on disk throughout; only the path in the registry changes.
        SizeFile(Codec, i % 3 ? 606720 : 680960);
        SetText(HKEY_CURRENT_USER, ToolKey, L"ExePath", i % 3 ? ExeA : ExeB);
        break;
    case 3:
        kzr_test::DeleteKeyTree(HKEY_LOCAL_MACHINE, Entry);
        // Only the directory value goes here. The key and its playerVersion stay until step 5
        // deletes the key, so scans also meet a key that is only partly filled.
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, Maker, L"applicationdir");
        break;
    case 5:
        DeleteFileW(Codec.c_str());
        kzr_test::DeleteKeyTree(HKEY_LOCAL_MACHINE, Maker);
        break;
    case 6:
        kzr_test::DeleteKeyTree(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel");
        break;
    default:
        // Changes the version alone, leaving the state, locale and name from step 4, so one entry
        // holds texts from two different writes.
        SetText(HKEY_LOCAL_MACHINE, Entry, L"DisplayVersion", L"11.1.1");
        break;
    }
}

void CleanUp() {
    kzr_test::DeleteKeyTree(HKEY_LOCAL_MACHINE, Entry);
    kzr_test::DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel");
    kzr_test::DeleteKeyTree(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel");
    DeleteFileW(Codec.c_str());
}

}  // namespace installer

// Runs one writer and four scanners for three seconds. Each scanner keeps its list across scans,
// so a field may still hold what an earlier scan left there; the allowed texts cover that as well.
TEST(Threads, ScansWhileAnInstallerRewritesTheMachineSeeOnlyWholeTexts) {
    using namespace installer;
    // Starts from a machine without these keys, so that leftovers from an earlier run cannot put a
    // text outside the allowed ones into a record.
    CleanUp();
    kzr_test::TestFile exeA(ExeA, 389632);
    kzr_test::TestFile exeB(ExeB, 398336);
    const long before = kzr_test::LiveBlocks();
    std::atomic<bool> done{false};
    std::atomic<int> broken{0};
    std::atomic<long> scans{0};
    std::thread writer([&] {
        for (int i = 0; !done; ++i) Step(i);
    });
    std::vector<std::thread> scanners;
    for (int t = 0; t < 4; ++t) {
        scanners.emplace_back([&] {
            TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
            while (!done) {
                if (kzrGetInstalledProductVersions(list) != 0) ++broken;
                const std::vector<kzr_test::Snapshot> records = kzr_test::TakeAll(list);
                for (std::size_t i = 0; i < records.size(); ++i)
                    if (!Whole(records[i], Fields[i])) ++broken;
                ++scans;
            }
            kzrDeallocateTLMProductVersionList(list);
        });
    }
    Sleep(3000);
    done = true;
    // The writer has to be finished before CleanUp, or a late step could create the keys again
    // after they were deleted.
    writer.join();
    for (std::thread& thread : scanners) thread.join();
    CleanUp();
    EXPECT_EQ(broken.load(), 0);
    // Guards against a pass that proves nothing because hardly any scan ran in the three seconds.
    EXPECT_GT(scans.load(), 100);
    EXPECT_EQ(kzr_test::LiveBlocks(), before);
    // A scan that lost a key or file halfway must still have closed every handle it opened.
    EXPECT_EQ(kzr_test::calls::KeysOpen(), 0);
    EXPECT_EQ(kzr_test::calls::FilesOpen(), 0);
}
