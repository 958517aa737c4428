// kzrscan's trace inside the process that scans: the loaded DLL's imports go
// through the recorder while it is attached, the records stay what an
// untraced scan gives, and once detached the DLL calls the system directly
// again, so a later scan records nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include "import_patch.h"
#include "kzr11.h"
#include "support/product_fixtures.h"
#include "trace.h"

namespace {

struct Dll {
    HMODULE module = LoadLibraryW(L"kzr11.dll");
    ~Dll() { FreeLibrary(module); }
    template <typename F>
    F Get(F, const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

std::vector<kzr_test::Snapshot> Scan(const Dll& dll) {
    auto allocate = dll.Get(&kzrAllocateListOfAllZeltoProducts, "kzrAllocateListOfAllZeltoProducts");
    auto scan = dll.Get(&kzrGetInstalledProductVersions, "kzrGetInstalledProductVersions");
    auto release = dll.Get(&kzrDeallocateTLMProductVersionList, "kzrDeallocateTLMProductVersionList");
    TLMProductVersionList* list = allocate();
    scan(list);
    std::vector<kzr_test::Snapshot> records = kzr_test::TakeAll(list);
    release(list);
    return records;
}

void* RealRegOpenKeyExW() {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegOpenKeyExW"));
}

// What the DLL's import entry for RegOpenKeyExW points at now.
void* ImportedRegOpenKeyExW(HMODULE dll) {
    void* now = PatchImport(dll, "advapi32.dll", "RegOpenKeyExW", nullptr);
    PatchImport(dll, "advapi32.dll", "RegOpenKeyExW", now);
    return now;
}

TEST(Trace, RecordsTheDllsOwnCallsAndRemovesItselfWhenDetached) {
    kzr_test::FoundByDetectors machine;
    Dll dll;
    ASSERT_NE(dll.module, nullptr);
    const std::vector<kzr_test::Snapshot> untraced = Scan(dll);
    {
        kzrscan::CallRecorder recorder;
        ASSERT_TRUE(recorder.Attach(dll.module));
        EXPECT_NE(ImportedRegOpenKeyExW(dll.module), RealRegOpenKeyExW());
        EXPECT_TRUE(Scan(dll) == untraced) << "a traced scan gives the same records";
        const kzrscan::Json calls = recorder.Take();
        ASSERT_EQ(calls.size(), 23u);
        EXPECT_EQ(calls[0]["function"], "RegOpenKeyExW");
        EXPECT_EQ(calls.back()["function"], "RegCloseKey");
        recorder.Detach();
        EXPECT_EQ(ImportedRegOpenKeyExW(dll.module), RealRegOpenKeyExW());
        EXPECT_TRUE(Scan(dll) == untraced);
        EXPECT_TRUE(recorder.Take().empty()) << "no call recorded once detached";
    }
}

TEST(Trace, AttachingToAModuleWithoutTheImportsRedirectsNothing) {
    kzrscan::CallRecorder recorder;
    EXPECT_FALSE(recorder.Attach(GetModuleHandleW(L"kernel32.dll")));
}

}  // namespace
