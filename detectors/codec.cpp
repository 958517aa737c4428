// The codec: known by the exact size of its library in the system directory,
// or, failing that, by the mere presence of its older library.
#include <windows.h>

#include <cstdint>

#include "detectors/detection.h"
#include "detectors/detectors.h"
#include "support/files.h"
#include "support/path.h"
#include "support/win32.h"

namespace kzr {
namespace {

struct CodecEdition {
    const char* state;
    const wchar_t* displayName;
};

constexpr CodecEdition Free{"free", L"Zelto Codec"};
constexpr CodecEdition Pro{"pro", L"Zelto Pro Codec"};
constexpr CodecEdition Adware{"adware", L"Zelto Adware Codec"};

struct CodecRelease {
    std::uint64_t size;
    const char* version;
    const CodecEdition* edition;
};

constexpr CodecRelease CodecSizeTable[] = {
    {410112, "5.0", &Free},      {521728, "5.0", &Pro},       {523264, "5.0", &Adware},
    {528896, "5.0.1", &Pro},     {529408, "5.0.1", &Adware},  {534528, "5.0.1", &Free},
    {569344, "4.12", &Free},     {584192, "5.0.3", &Adware},  {594432, "5.0.2", &Pro},
    {599040, "5.0.2", &Free},    {600064, "5.0.3", &Free},    {600576, "5.0.3", &Pro},
    {606720, "5.0.4", &Adware},  {607744, "5.0.4", &Pro},     {609280, "5.1", &Free},
    {614912, "5.1", &Adware},    {620094, "5.0.5", &Adware},  {621568, "5.0.4", &Free},
    {630784, "5.0.5", &Pro},     {638976, "5.0.5", &Free},    {676352, "5.1", &Pro},
    {680960, "5.1.1", &Free},    {681984, "5.1.1", &Adware},  {733696, "5.1.1", &Pro},
};

constexpr CodecRelease OlderLibraryRelease{0, "3.11", &Free};

constexpr wchar_t MainLibraryName[] = L"\\Zelto.dll";
constexpr wchar_t OlderLibraryName[] = L"\\Zeltoc32.dll";

constexpr UINT SystemDirectoryUnits = 520;

// The system directory followed by `fileName`. A directory the system cannot
// report, or one that does not fit its 520-unit buffer, gives no path, and
// the library in it then counts as absent.
class SystemLibraryPath {
public:
    explicit SystemLibraryPath(const wchar_t* fileName) : path_(SystemDirectoryUnits + TextLength(fileName)) {
        const UINT length = win32::GetSystemDirectoryW(path_.Tail(), SystemDirectoryUnits);
        if (length != 0 && length < SystemDirectoryUnits) {
            path_.Extend(length).Append(fileName);
            built_ = path_.IsBuilt();
        }
    }

    bool LibraryExists() const { return built_ && FileExists(path_.get()); }
    const wchar_t* get() const { return path_.get(); }

private:
    WidePath path_;
    bool built_ = false;
};

const CodecRelease* FindCodecRelease(std::uint64_t size) {
    for (const CodecRelease& release : CodecSizeTable) {
        if (release.size == size) return &release;
    }
    return nullptr;
}

}  // namespace

std::uint64_t GetCodecLibrarySize() {
    const SystemLibraryPath path(MainLibraryName);
    if (!path.LibraryExists()) return 0;
    return QueryFileSize(path.get());
}

void DetectCodec(TLMProductVersionInfo* record) {
    if (!record) return;
    const CodecRelease* release = FindCodecRelease(GetCodecLibrarySize());
    if (!release && SystemLibraryPath(OlderLibraryName).LibraryExists()) release = &OlderLibraryRelease;
    if (!release) {
        record->installed = 0;
        return;
    }
    StoreWide(record->displayName, release->edition->displayName);
    StoreNarrow(record->version, release->version);
    StoreNarrow(record->state, release->edition->state);
    MarkFound(record);
}

}  // namespace kzr
