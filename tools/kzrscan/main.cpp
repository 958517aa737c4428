// kzrscan: loads kzr11.dll the way any caller does, scans the catalogue (or
// the product codes given) and prints one row or JSON object per record.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kzr11.h"
#include "text_out.h"

namespace {

const char Usage[] = "usage: kzrscan [--json] [--code CODE]... [--dll PATH] [--help]";

const char Help[] =
    "Scans for installed Zelto products through kzr11.dll and prints what it finds.\n"
    "\n"
    "  --code CODE  scan this product code instead of the catalogue; repeat for more,\n"
    "               scanned in the order given\n"
    "  --json       print one JSON array, one object per record\n"
    "  --dll PATH   the library to load (default: kzr11.dll beside kzrscan.exe)\n"
    "  --help       print this text\n"
    "\n"
    "Exit status: 0 after a scan, 1 for a usage error, 2 when the library cannot be\n"
    "loaded or lacks an export, 3 when the library runs out of memory.\n";

struct Options {
    bool json = false;
    bool help = false;
    std::vector<std::string> codes;
    std::wstring dll;
};

// Codes are narrow texts; a command-line character above U+00FF has no byte.
bool NarrowCode(const wchar_t* argument, std::string& code) {
    for (const wchar_t* p = argument; *p; ++p) {
        if (static_cast<unsigned>(*p) > 0xFF) return false;
        code += static_cast<char>(*p);
    }
    return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool takesValue = arg == L"--code" || arg == L"--dll";
        if (takesValue && i + 1 >= argc) return false;
        if (arg == L"--json") {
            options.json = true;
        } else if (arg == L"--help" || arg == L"-h") {
            options.help = true;
        } else if (arg == L"--code") {
            std::string code;
            if (!NarrowCode(argv[++i], code)) return false;
            options.codes.push_back(code);
        } else if (arg == L"--dll") {
            options.dll = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

std::wstring DefaultDllPath() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &exe[0], static_cast<DWORD>(exe.size()));
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        exe.resize(exe.size() * 2);
    }
    const std::size_t slash = exe.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash + 1)) + L"kzr11.dll";
}

struct Api {
    decltype(&kzrAllocateListOfAllZeltoProducts) allocateCatalogue = nullptr;
    decltype(&kzrAllocateTLMProductVersionList) allocateList = nullptr;
    decltype(&kzrAddGuidToTLMProductVersionList) addCode = nullptr;
    decltype(&kzrGetInstalledProductVersions) scan = nullptr;
    decltype(&kzrDeallocateTLMProductVersionList) deallocateList = nullptr;
};

template <typename F>
bool Bind(HMODULE dll, const std::wstring& path, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    if (!function) std::fprintf(stderr, "kzrscan: %s has no export %s\n", kzrscan::Utf8(path.c_str()).c_str(), name);
    return function != nullptr;
}

bool BindApi(HMODULE dll, const std::wstring& path, bool ownCodes, Api& api) {
    if (ownCodes) {
        if (!Bind(dll, path, "kzrAllocateTLMProductVersionList", api.allocateList) ||
            !Bind(dll, path, "kzrAddGuidToTLMProductVersionList", api.addCode))
            return false;
    } else if (!Bind(dll, path, "kzrAllocateListOfAllZeltoProducts", api.allocateCatalogue)) {
        return false;
    }
    return Bind(dll, path, "kzrGetInstalledProductVersions", api.scan) &&
           Bind(dll, path, "kzrDeallocateTLMProductVersionList", api.deallocateList);
}

TLMProductVersionList* BuildList(const Api& api, const std::vector<std::string>& codes) {
    if (codes.empty()) return api.allocateCatalogue();
    TLMProductVersionList* list = api.allocateList();
    if (!list) return nullptr;
    for (const std::string& code : codes) api.addCode(code.c_str(), list);
    return list;
}

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string TableText(const char* text) { return text ? kzrscan::Utf8FromLatin1(text) : "-"; }

void PrintTable(const TLMProductVersionList* list) {
    std::vector<std::vector<std::string>> rows = {{"code", "installed", "version", "state", "locale", "name"}};
    for (; list && list->info; list = list->next) {
        const TLMProductVersionInfo* r = list->info;
        rows.push_back({TableText(r->guid), r->installed ? "yes" : "no", TableText(r->version), TableText(r->state),
                        TableText(r->locale), r->displayName ? kzrscan::Utf8(r->displayName) : "-"});
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], kzrscan::CodePoints(row[i]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - kzrscan::CodePoints(row[i]) + 2, ' ');
        }
        Write(line + "\n");
    }
}

std::string JsonNarrow(const char* text) { return text ? kzrscan::JsonString(kzrscan::Latin1ToUtf16(text)) : "null"; }

void PrintJson(const TLMProductVersionList* list) {
    std::string out = "[";
    const char* separator = "\n";
    for (; list && list->info; list = list->next) {
        const TLMProductVersionInfo* r = list->info;
        out += separator;
        out += "  {\"code\": " + JsonNarrow(r->guid);
        out += ", \"installed\": ";
        out += r->installed ? "true" : "false";
        out += ", \"version\": " + JsonNarrow(r->version);
        out += ", \"state\": " + JsonNarrow(r->state);
        out += ", \"locale\": " + JsonNarrow(r->locale);
        out += ", \"displayName\": " + (r->displayName ? kzrscan::JsonString(r->displayName) : std::string("null"));
        out += "}";
        separator = ",\n";
    }
    out += "\n]\n";
    Write(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "%s\n", Usage);
        return 1;
    }
    if (options.help) {
        Write(std::string(Usage) + "\n\n" + Help);
        return 0;
    }
    const std::wstring dllPath = options.dll.empty() ? DefaultDllPath() : options.dll;
    HMODULE dll = LoadLibraryW(dllPath.c_str());
    if (!dll) {
        std::fprintf(stderr, "kzrscan: cannot load %s (error %lu)\n", kzrscan::Utf8(dllPath.c_str()).c_str(),
                     GetLastError());
        return 2;
    }
    Api api;
    if (!BindApi(dll, dllPath, !options.codes.empty(), api)) {
        FreeLibrary(dll);
        return 2;
    }
    TLMProductVersionList* list = BuildList(api, options.codes);
    if (!list) {
        std::fprintf(stderr, "kzrscan: out of memory\n");
        FreeLibrary(dll);
        return 3;
    }
    api.scan(list);
    if (options.json)
        PrintJson(list);
    else
        PrintTable(list);
    api.deallocateList(list);
    FreeLibrary(dll);
    return 0;
}
