// The built kzr11.dll as a caller sees it: loaded with LoadLibrary, every
// function found with GetProcAddress and called through cdecl pointers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kzr11.h"
#include "support/fixtures.h"

using kzr_test::TestKey;
using kzr_test::Text;

namespace {

// The complete set of exports, compared for equality below: a function added to the DLL or dropped
// from it has to be changed here too. The order is free, as both sides are sorted first.
const char* const ExportNames[] = {
    "kzrGetInstalledProductVersions",
    "kzrAllocateTLMProductVersionInfo",
    "kzrDeallocateTLMProductVersionInfo",
    "kzrSetProductLocale",
    "kzrSetProductState",
    "kzrAllocateTLMProductVersionList",
    "kzrDeallocateTLMProductVersionList",
    "kzrAddGuidToTLMProductVersionList",
    "kzrAddProductVersionInfoToTLMProductVersionList",
    "kzrGetTLMProductVersion",
    "kzrAllocateListOfAllZeltoProducts",
};

// Loads the DLL once for the whole suite and shares the handle through module_, so the tests run
// against the same loaded copy.
class Dll : public testing::Test {
protected:
    static void SetUpTestSuite() { module_ = LoadLibraryW(L"kzr11.dll"); }
    static void TearDownTestSuite() { FreeLibrary(module_); }

    // A fatal failure here keeps the test body from running, so no test looks up functions in a
    // module that did not load.
    void SetUp() override { ASSERT_NE(module_, nullptr) << "kzr11.dll beside the test program"; }

    template <typename F>
    static F Bind(F, const char* name) {
        // The step through void* avoids the compiler's warning about casting between unlike
        // function pointer types.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    static HMODULE module_;
};

HMODULE Dll::module_ = nullptr;

// Declares a local pointer with the function's own name, so later calls in the test look ordinary
// but go through the DLL. The :: is required, because a plain name in the initialiser would mean
// the new variable itself. It expands to two statements, so it cannot be the sole body of an if.
#define KZR_BIND(name) auto name = Bind(&::name, #name); ASSERT_NE(name, nullptr)

// Reads the export table from the loaded image. A module handle is the image's base address, and
// the offsets in the headers are relative to it: e_lfanew leads to the NT headers, their data
// directory to the export directory, and AddressOfNames to an array of offsets, one per name
// string.
std::vector<std::string> ExportedNames(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::vector<std::string> result;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) result.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames) << "no export by ordinal only";
    return result;
}

TEST_F(Dll, ExportsExactlyTheElevenFunctionsByUndecoratedName) {
    std::vector<std::string> names = ExportedNames(module_);
    std::vector<std::string> expected(std::begin(ExportNames), std::end(ExportNames));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST_F(Dll, CallerScansTheCatalogueAndReadsTheRecordsDirectly) {
    KZR_BIND(kzrAllocateListOfAllZeltoProducts);
    KZR_BIND(kzrGetInstalledProductVersions);
    KZR_BIND(kzrGetTLMProductVersion);
    KZR_BIND(kzrDeallocateTLMProductVersionList);
    // Set after the lookups, which may change the last error themselves. The check at the end of
    // the test then covers every library call in between, the one with a null list included.
    SetLastError(4242);
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(kzrGetInstalledProductVersions(list), 0);
    EXPECT_EQ(kzrGetInstalledProductVersions(nullptr), 1);
    const TLMProductVersionInfo* autoUpdate = kzrGetTLMProductVersion("4E7A91C03B2F4D68A5E1C9B07F3D2A64", list);
    // Compares pointers: the lookup returns the list's own record, not a copy, and auto-update is
    // the first in the catalogue. It is reported as installed with version 1.0 without any set-up,
    // so the checks below hold on a bare machine.
    ASSERT_EQ(autoUpdate, list->info);
    EXPECT_EQ(autoUpdate->installed, 1);
    EXPECT_EQ(Text(autoUpdate->displayName), L"Auto Update");
    EXPECT_EQ(Text(autoUpdate->version), "1.0");
    int nodes = 0;
    for (const TLMProductVersionList* node = list; node; node = node->next) ++nodes;
    EXPECT_EQ(nodes, 4);
    kzrDeallocateTLMProductVersionList(list);
    EXPECT_EQ(GetLastError(), 4242u);
}

TEST_F(Dll, CallerBuildsItsOwnListAndReadsAnUninstallEntry) {
    KZR_BIND(kzrAllocateTLMProductVersionList);
    KZR_BIND(kzrAddGuidToTLMProductVersionList);
    KZR_BIND(kzrAllocateTLMProductVersionInfo);
    KZR_BIND(kzrSetProductLocale);
    KZR_BIND(kzrSetProductState);
    KZR_BIND(kzrAddProductVersionInfoToTLMProductVersionList);
    KZR_BIND(kzrGetInstalledProductVersions);
    KZR_BIND(kzrGetTLMProductVersion);
    KZR_BIND(kzrDeallocateTLMProductVersionInfo);
    KZR_BIND(kzrDeallocateTLMProductVersionList);

    // Only the first of the two records gets an Uninstall entry, so a single scan shows one record
    // filled in and one left as the caller made it.
    TestKey entry(HKEY_LOCAL_MACHINE, kzr_test::UninstallEntryPath("00000000000000000000000000000001"));
    entry.Text(L"DisplayVersion", L"2.3.4").Text(L"State", L"pro").Text(L"Locale", L"de").Text(L"DisplayName", L"Eins");

    TLMProductVersionList* list = kzrAllocateTLMProductVersionList();
    kzrAddGuidToTLMProductVersionList("00000000000000000000000000000001", list);
    TLMProductVersionInfo* own = kzrAllocateTLMProductVersionInfo("00000000000000000000000000000002");
    kzrSetProductLocale(own, "fr");
    kzrSetProductState(own, "free");
    // Hands own over to the list; it is not deallocated separately afterwards, only along with the
    // list.
    kzrAddProductVersionInfoToTLMProductVersionList(own, list);
    EXPECT_EQ(kzrGetInstalledProductVersions(list), 0);

    const TLMProductVersionInfo* first = kzrGetTLMProductVersion("00000000000000000000000000000001", list);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->installed, 1);
    EXPECT_EQ(Text(first->version), "2.3.4");
    EXPECT_EQ(Text(first->state), "pro");
    EXPECT_EQ(Text(first->locale), "de");
    EXPECT_EQ(Text(first->displayName), L"Eins");
    // Read after the scan: with no entry to find, installed is 0 and the caller's locale survives.
    // These checks must come before the list is deallocated.
    EXPECT_EQ(own->installed, 0);
    EXPECT_EQ(Text(own->locale), "fr");
    kzrDeallocateTLMProductVersionList(list);

    // An empty code is accepted and kept as an empty text, not a null. This record joins no list,
    // so it needs its own deallocation.
    TLMProductVersionInfo* alone = kzrAllocateTLMProductVersionInfo("");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(Text(alone->guid), "");
    kzrDeallocateTLMProductVersionInfo(alone);
}

}  // namespace
