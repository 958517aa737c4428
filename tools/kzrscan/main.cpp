// kzrscan: loads kzr11.dll the way a caller does, scans the catalogue and
// prints one row per product.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kzr11.h"

namespace {

struct Api {
    decltype(&kzrAllocateListOfAllZeltoProducts) allocateCatalogue;
    decltype(&kzrGetInstalledProductVersions) scan;
    decltype(&kzrDeallocateTLMProductVersionList) deallocateList;
};

std::string Utf8FromUtf16(const wchar_t* text) {
    std::string out;
    for (const wchar_t* p = text; *p; ++p) {
        unsigned long c = static_cast<unsigned short>(*p);
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // an unpaired surrogate cannot be written as UTF-8
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Narrow record texts are one byte per character, ISO-8859-1.
std::string Utf8FromLatin1(const char* text) {
    std::wstring wide;
    for (const char* p = text; *p; ++p) wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return Utf8FromUtf16(wide.c_str());
}

std::size_t DisplayWidth(const std::string& utf8) {
    std::size_t width = 0;
    for (unsigned char c : utf8) width += (c & 0xC0) != 0x80;
    return width;
}

std::string Narrow(const char* text) { return text ? Utf8FromLatin1(text) : "-"; }

void PrintTable(const TLMProductVersionList* list) {
    std::vector<std::vector<std::string>> rows = {{"code", "installed", "version", "state", "locale", "name"}};
    for (; list && list->info; list = list->next) {
        const TLMProductVersionInfo* r = list->info;
        rows.push_back({Narrow(r->guid), r->installed ? "yes" : "no", Narrow(r->version), Narrow(r->state),
                        Narrow(r->locale), r->displayName ? Utf8FromUtf16(r->displayName) : "-"});
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

std::wstring DefaultDllPath() {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    const std::size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"kzr11.dll";
}

template <typename F>
bool Bind(HMODULE dll, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    if (!function) std::fprintf(stderr, "kzrscan: kzr11.dll has no export %s\n", name);
    return function != nullptr;
}

}  // namespace

int wmain() {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring dllPath = DefaultDllPath();
    HMODULE dll = LoadLibraryW(dllPath.c_str());
    if (!dll) {
        std::fprintf(stderr, "kzrscan: cannot load %s (error %lu)\n", Utf8FromUtf16(dllPath.c_str()).c_str(),
                     GetLastError());
        return 2;
    }
    Api api{};
    if (!Bind(dll, "kzrAllocateListOfAllZeltoProducts", api.allocateCatalogue) ||
        !Bind(dll, "kzrGetInstalledProductVersions", api.scan) ||
        !Bind(dll, "kzrDeallocateTLMProductVersionList", api.deallocateList))
        return 2;
    TLMProductVersionList* list = api.allocateCatalogue();
    if (!list) {
        std::fprintf(stderr, "kzrscan: out of memory\n");
        return 2;
    }
    api.scan(list);
    PrintTable(list);
    api.deallocateList(list);
    FreeLibrary(dll);
    return 0;
}
