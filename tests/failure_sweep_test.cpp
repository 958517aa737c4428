// The platform failing each Win32 call of a whole catalogue scan in turn, in
// each way Windows fails it. A failed call must come out exactly as the thing
// it asked about being absent: the key absent, the value missing, the file
// absent, the file unreadable (size 0), the library in the system directory
// absent. So each outcome is compared with a scan, without injected failures,
// of the same machine with that one thing taken away. Nothing may leak, no key
// or handle may stay open, and the caller's last-error value must not change.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/call_log.h"
#include "support/product_fixtures.h"

using kzr_test::Snapshot;
using namespace kzr_test::calls;

namespace {

struct Mode {
    Kind kind;
    Failure failure;
};

constexpr Mode Modes[] = {
    {Kind::OpenKey, Failure::AccessDenied},          {Kind::OpenKey, Failure::NotImplemented},
    {Kind::QueryValue, Failure::MoreData},           {Kind::QueryValue, Failure::NotImplemented},
    {Kind::CreateFile, Failure::SharingViolation},   {Kind::CreateFile, Failure::NotImplemented},
    {Kind::FileSize, Failure::SizeUnreadable},       {Kind::SystemDirectory, Failure::NotImplemented},
    {Kind::SystemDirectory, Failure::DirectoryFillsBuffer}, {Kind::SystemDirectory, Failure::DirectoryTooLong},
};

std::vector<Snapshot> ScanCatalogue() {
    TLMProductVersionList* list = kzrAllocateListOfAllZeltoProducts();
    EXPECT_EQ(kzrGetInstalledProductVersions(list), 0);
    std::vector<Snapshot> records = kzr_test::TakeAll(list);
    kzrDeallocateTLMProductVersionList(list);
    return records;
}

std::vector<Call> CallsOfOneScan() {
    StartRecording();
    ScanCatalogue();
    StopRecording();
    return RecordedCalls();
}

// The index in `calls` of the n-th call of `kind`, if the scan makes one.
std::optional<std::size_t> NthCall(const std::vector<Call>& calls, Kind kind, long n) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == kind && --n == 0) return i;
    return std::nullopt;
}

// Takes away from the machine what the failed call asked about, for as long
// as it lives.
class Absence {
public:
    Absence(const std::vector<Call>& calls, std::size_t index) {
        const Call& call = calls[index];
        switch (call.kind) {
        case Kind::OpenKey:
            kzr_test::DeleteKeyTree(call.root, call.path);
            break;
        case Kind::QueryValue:
            RegDeleteKeyValueW(call.root, call.path.c_str(), call.valueName.c_str());
            break;
        case Kind::CreateFile:
            if (call.access == 0)
                DeleteFileW(call.path.c_str());
            else
                unreadable_ = std::make_unique<kzr_test::ExclusiveOpen>(call.path);
            break;
        case Kind::FileSize:
            unreadable_ = std::make_unique<kzr_test::ExclusiveOpen>(call.path);
            break;
        case Kind::SystemDirectory:
            // The library whose path this query was for: the next file opened.
            for (std::size_t i = index + 1; i < calls.size(); ++i) {
                if (calls[i].kind == Kind::CreateFile) {
                    DeleteFileW(calls[i].path.c_str());
                    break;
                }
            }
            break;
        }
    }

private:
    std::unique_ptr<kzr_test::ExclusiveOpen> unreadable_;
};

struct Figures {
    long callsFailed = 0;
    long outcomesChecked = 0;
};

template <typename Machine>
void SweepFailures(const char* fixture, Figures& figures) {
    for (const Mode& mode : Modes) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::string(fixture) + ": " + Describe(mode.kind) + " call " + std::to_string(n) +
                         " fails with " + Describe(mode.failure));
            auto machine = std::make_unique<Machine>();
            const std::vector<Call> calls = CallsOfOneScan();
            const std::optional<std::size_t> index = NthCall(calls, mode.kind, n);
            if (!index) break;
            std::vector<Snapshot> expected;
            {
                Absence absence(calls, *index);
                expected = ScanCatalogue();
            }
            machine.reset();
            machine = std::make_unique<Machine>();

            const long blocks = kzr_test::LiveBlocks();
            SetLastError(4242);
            std::vector<Snapshot> got;
            {
                FailingCalls failing(mode.kind, n, mode.failure);
                got = ScanCatalogue();
                EXPECT_EQ(failing.Failed(), 1);
                figures.callsFailed += failing.Failed();
            }
            EXPECT_EQ(GetLastError(), 4242u) << "the caller's last error";
            EXPECT_EQ(kzr_test::LiveBlocks(), blocks) << "blocks left allocated";
            EXPECT_EQ(KeysOpen(), 0);
            EXPECT_EQ(FilesOpen(), 0);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_TRUE(got[i] == expected[i]) << "record " << i;
                ++figures.outcomesChecked;
            }
        }
    }
}

TEST(FailureSweep, EveryCallOfACatalogueScanFailsInTurnAsItsAbsenceWould) {
    Figures figures;
    SweepFailures<kzr_test::FoundByDetectors>("found by detectors", figures);
    SweepFailures<kzr_test::FoundByUninstallEntries>("complete Uninstall entries", figures);
    std::printf("failure sweep: %ld calls failed in %zu ways on 2 fixtures, %ld record outcomes checked\n",
                figures.callsFailed, sizeof Modes / sizeof Modes[0], figures.outcomesChecked);
    EXPECT_GT(figures.callsFailed, 40);
}

// Every function unbound, as on a system without the wide-character layer:
// the scan finds nothing but the fixed values, just as on a bare machine.
TEST(FailureSweep, EveryCallFailingWithNotImplementedFindsWhatABareMachineHas) {
    const std::vector<Snapshot> bare = ScanCatalogue();
    kzr_test::FoundByDetectors machine;
    const long blocks = kzr_test::LiveBlocks();
    SetLastError(77);
    FailingCalls opens(Kind::OpenKey, 0, Failure::NotImplemented);
    FailingCalls queries(Kind::QueryValue, 0, Failure::NotImplemented);
    FailingCalls files(Kind::CreateFile, 0, Failure::NotImplemented);
    FailingCalls sizes(Kind::FileSize, 0, Failure::SizeUnreadable);
    FailingCalls directories(Kind::SystemDirectory, 0, Failure::NotImplemented);
    const std::vector<Snapshot> got = ScanCatalogue();
    EXPECT_EQ(GetLastError(), 77u);
    EXPECT_EQ(kzr_test::LiveBlocks(), blocks);
    EXPECT_TRUE(got == bare);
    EXPECT_GT(opens.Failed(), 0);
    EXPECT_GT(directories.Failed(), 0);
    EXPECT_EQ(queries.Failed() + files.Failed() + sizes.Failed(), 0) << "nothing opened, so nothing further asked";
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].installed, 1);
    EXPECT_EQ(got[1].installed + got[2].installed + got[3].installed, 0);
}

}  // namespace
