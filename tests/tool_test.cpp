// The tool detector against real keys in the prefix's HKCU and real files.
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
using kzr_test::TestFile;
using kzr_test::TestKey;
using kzr_test::Text;

namespace {

const wchar_t ToolKeyPath[] = L"SOFTWARE\\Ostrabel\\ZeltoForge\\General";

class ToolDetector : public kzr_test::RecordTest {
protected:
    ToolDetector() : RecordTest("3D8E0B7A61C94F25B7A3E8D16C2F095B") {}
    // Covers the current user's hive only; a test that writes under HKEY_LOCAL_MACHINE has to
    // remove that itself.
    void Clean() override { kzr_test::DeleteKeyTree(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel"); }
    std::unique_ptr<TestKey> ToolKey() { return std::make_unique<TestKey>(HKEY_CURRENT_USER, ToolKeyPath); }

    // The display name and state are checked after every detection, since they are set whether or
    // not the tool is found.
    void Detect() {
        kzr::DetectTool(record_);
        EXPECT_EQ(Text(record_->displayName), L"Zelto Forge");
        EXPECT_EQ(Text(record_->state), "pro");
    }

    const std::wstring exe_ = kzr_test::TempDirectory() + L"ZeltoForge.exe";
};

TEST_F(ToolDetector, NoKeyForTheCurrentUserIsNotInstalled) {
    // Gives the record a locale and an installed flag beforehand: detection has to reset the flag
    // but leave the locale alone.
    kzrSetProductLocale(record_, "de");
    record_->installed = 1;
    // The same key under the machine's hive must not count, even with a path in it.
    TestKey machineWide(HKEY_LOCAL_MACHINE, ToolKeyPath);
    machineWide.Text(L"ExePath", exe_);
    Detect();
    EXPECT_EQ(record_->installed, 0);
    EXPECT_EQ(Text(record_->locale), "de");
    EXPECT_EQ(record_->version, nullptr);
    kzr_test::DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel");
}

TEST_F(ToolDetector, KeyWithoutAUsableExePathIsInstalledWithoutVersion) {
    auto key = ToolKey();
    Detect();
    ExpectFound(std::nullopt);
    // The 1024-character path takes 2050 bytes with its terminator, 2 more than the 2048-byte
    // value used further down. The %TEMP% path is stored as plain REG_SZ, and the variable in it
    // must not be expanded.
    for (const std::wstring& path : {std::wstring(), exe_ + L".missing", std::wstring(1024, L'x'),
                                     std::wstring(L"%TEMP%\\ZeltoForge.exe")}) {
        key->Text(L"ExePath", path);
        Detect();
        ExpectFound(std::nullopt);
    }
}

struct SizeCase {
    std::uint64_t size;
    const char* version;  // null: the version stays as it was
};

class ToolExecutableSize : public ToolDetector, public testing::WithParamInterface<SizeCase> {};

TEST_P(ToolExecutableSize, GivesTheRelease) {
    auto key = ToolKey();
    key->Text(L"ExePath", exe_);
    TestFile exe(exe_, GetParam().size);
    Detect();
    ExpectFound(Text(GetParam().version));
}

// Listed sizes must match exactly: 398336 is 1.0.3, but 398337 falls back to 1.0.1 like other
// non-empty sizes. The case 4 GiB above 389632 has the same low 32 bits as the 1.0 size, so it
// fails if the high half of the size is ignored.
INSTANTIATE_TEST_SUITE_P(, ToolExecutableSize,
                         testing::Values(SizeCase{389632, "1.0"}, SizeCase{398336, "1.0.3"},
                                         SizeCase{398848, "1.0.4"}, SizeCase{404480, "1.0.2p"},
                                         SizeCase{398337, "1.0.1"}, SizeCase{389631, "1.0.1"}, SizeCase{1, "1.0.1"},
                                         SizeCase{0x100000000ULL + 389632, "1.0.1"}, SizeCase{0, nullptr}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::to_string(info.param.size); });

// Reuses one record through several detections. An empty file and a file that cannot be opened
// both leave the version from before, while the tool still counts as installed.
TEST_F(ToolDetector, LaterFindingsWithoutReleaseKeepTheEarlierVersion) {
    auto key = ToolKey();
    key->Text(L"ExePath", exe_);
    {
        TestFile exe(exe_, 398848);
        Detect();
        ExpectFound("1.0.4");
    }
    {
        TestFile empty(exe_, 0);
        Detect();
        ExpectFound("1.0.4");
    }
    TestFile exe(exe_, 404480);
    {
        // Held only inside this block, so the detection after it can open the same file and read
        // its size.
        ExclusiveOpen hold(exe_);
        Detect();
        ExpectFound("1.0.4");
    }
    Detect();
    ExpectFound("1.0.2p");
}

TEST_F(ToolDetector, ExePathOfExactly2048BytesWithoutTerminatorIsUsed) {
    auto key = ToolKey();
    // Pads to exactly 1024 units, which is 2048 bytes, and leaves no room for a terminator: a
    // 40-character path gets 984 spaces.
    const std::wstring padded = exe_ + std::wstring(1024 - exe_.size(), L' ');
    key->Raw(L"ExePath", REG_SZ, kzr_test::Utf16Bytes(padded));
    Detect();
    ExpectFound(std::nullopt);  // the spaces stay part of the path, so no file is found
}

TEST_F(ToolDetector, ExePathNamingADirectoryGivesNoRelease) {
    auto key = ToolKey();
    kzr_test::TestDirectory directory(exe_);
    key->Text(L"ExePath", exe_);
    Detect();
    ExpectFound(std::nullopt);
}

TEST_F(ToolDetector, NullRecordIsIgnored) { kzr::DetectTool(nullptr); }

TEST_F(ToolDetector, FailedCopiesKeepTheirFieldsAndLeakNothing) {
    auto key = ToolKey();
    key->Text(L"ExePath", exe_);
    TestFile exe(exe_, 389632);
    // Fails the first allocation, then the second, and so on, until a detection finishes without
    // reaching the k-th. That last run is undisturbed, so the version must be complete afterwards.
    // TearDown checks for leaked blocks.
    for (long k = 1;; ++k) {
        if (!kzr_test::CallFailingAllocation(k, [&] { kzr::DetectTool(record_); })) break;
        EXPECT_EQ(record_->installed, 1);
    }
    ExpectFound("1.0");
}

TEST_F(ToolDetector, ScanReportsTheToolFromTheCatalogue) {
    auto key = ToolKey();
    key->Text(L"ExePath", exe_);
    TestFile exe(exe_, 398336);
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    kzrGetInstalledProductVersions(list);
    // Points into the list, so it is read before the list is released.
    const TLMProductVersionInfo* tool = kzrGetTLMProductVersion("3D8E0B7A61C94F25B7A3E8D16C2F095B", list);
    EXPECT_EQ(tool->installed, 1);
    EXPECT_EQ(Text(tool->version), "1.0.3");
    kzrDeallocateTLMProductVersionList(list);
}

}  // namespace
