// Catalogue scans per second through the built kzr11.dll, beside the floor:
// the very same Win32 calls issued directly, with no record work at all.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kzr11.h"
#include "recording_win32.h"
#include "support/product_fixtures.h"

namespace {

// An odd count gives Median a true middle sample: of 41 sorted values it takes index 20, with 20
// on either side.
constexpr int Repetitions = 41;
constexpr int ScansPerRepetition = 300;

// Entry points of the loaded DLL. Taking their types from kzr11.h by decltype keeps signature and
// calling convention in step with the header.
struct Dll {
    HMODULE module = nullptr;
    decltype(&kzrAllocateListOfAllZeltoProducts) allocateCatalogue = nullptr;
    decltype(&kzrGetInstalledProductVersions) scan = nullptr;
    decltype(&kzrDeallocateTLMProductVersionList) deallocate = nullptr;
};

// Leaves `function` null when the export is missing, so main has to test the pointers before the
// first call.
template <typename F>
void Bind(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One pair of counter readings spans all 300 passes, which spreads the cost of reading the counter
// thinly over them.
template <typename Work>
double TimeOf(Work work) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < ScansPerRepetition; ++i) work();
    QueryPerformanceCounter(&end);
    return Seconds(start, end);
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Result {
    const char* fixture;
    double scansPerSecond;
    double floorPerSecond;
    double ratio;  // median over repetitions of scan time / floor time
    std::size_t calls;
};

// The unprefixed kzr calls run the library code linked into this program, whose seam records;
// those through `dll` run the built DLL. Recording and timing must see the same machine state, or
// the floor would replay calls that the DLL's scan does not make.
Result Measure(const char* fixture, const Dll& dll) {
    // The calls one catalogue scan makes on this machine, taken from the
    // library's own code through the recording seam.
    TLMProductVersionList* recorded = kzrAllocateListOfAllZeltoProducts();
    kzr_bench::StartRecording();
    kzrGetInstalledProductVersions(recorded);
    const std::vector<kzr_bench::Call> calls = kzr_bench::StopRecording();
    kzrDeallocateTLMProductVersionList(recorded);

    // Allocated by the DLL and so handed back to the DLL below, just as `recorded` went back to
    // the linked copy.
    TLMProductVersionList* list = dll.allocateCatalogue();
    std::vector<double> scan, floor, ratio;
    for (int r = 0; r < Repetitions; ++r) {  // interleaved, so drift hits both alike
        scan.push_back(TimeOf([&] { dll.scan(list); }));
        floor.push_back(TimeOf([&] { kzr_bench::Replay(calls); }));
        // Pairs a scan time with the floor time taken right after it. The median of these ratios
        // may therefore differ from the ratio of the two medians.
        ratio.push_back(scan.back() / floor.back());
    }
    dll.deallocate(list);
    return {fixture, ScansPerRepetition / Median(scan), ScansPerRepetition / Median(floor), Median(ratio),
            calls.size()};
}

std::wstring BesideExecutable(const wchar_t* name) {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    // Keeps the last separator: C:\b\kzrbench.exe gives C:\b\kzr11.dll. With no separator, npos +
    // 1 wraps to 0 and the bare name is left.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

long long FileBytes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // Widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int main() {
    // Binary mode keeps \n from becoming \r\n, and has to be set before the first output.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring dllPath = BesideExecutable(L"kzr11.dll");
    Dll dll;
    dll.module = LoadLibraryW(dllPath.c_str());
    if (!dll.module) {
        std::fprintf(stderr, "kzrbench: cannot load kzr11.dll\n");
        return 2;
    }
    Bind(dll.module, "kzrAllocateListOfAllZeltoProducts", dll.allocateCatalogue);
    Bind(dll.module, "kzrGetInstalledProductVersions", dll.scan);
    Bind(dll.module, "kzrDeallocateTLMProductVersionList", dll.deallocate);
    if (!dll.allocateCatalogue || !dll.scan || !dll.deallocate) {
        std::fprintf(stderr, "kzrbench: kzr11.dll lacks an export\n");
        return 2;
    }

    std::vector<Result> results;
    results.push_back(Measure("nothing installed", dll));
    {
        // Stays alive until Measure has returned, and is destroyed at the end of its block before
        // the next fixture is built.
        kzr_test::FoundByDetectors machine;
        results.push_back(Measure("all four found by their detectors", dll));
    }
    {
        kzr_test::FoundByUninstallEntries machine;
        results.push_back(Measure("all four with complete Uninstall entries", dll));
    }

    std::printf("kzr11.dll: %lld bytes\n", FileBytes(dllPath));
    std::printf("%d repetitions of %d catalogue scans each, scan and floor interleaved; medians, and the\n"
                "median of each repetition's scan time over its floor time\n\n",
                Repetitions, ScansPerRepetition);
    std::printf("%-42s %12s %12s %12s %8s\n", "fixture", "calls/scan", "scans/s", "floor/s", "ratio");
    bool withinGoal = true;
    for (const Result& r : results) {
        withinGoal = withinGoal && r.ratio <= 1.10;
        std::printf("%-42s %12zu %12.0f %12.0f %8.3f\n", r.fixture, r.calls, r.scansPerSecond, r.floorPerSecond,
                    r.ratio);
    }
    std::printf("\nscan / floor goal of at most 1.10: %s\n", withinGoal ? "met" : "NOT met");
    FreeLibrary(dll.module);
    // The goal is only reported: missing it still exits with 0, while a DLL that cannot be used
    // exits with 2.
    return 0;
}
