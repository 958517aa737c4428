// kzrscan: loads kzr11.dll the way any caller does, scans the catalogue (or
// the product codes given) and prints one row or JSON object per record. With
// --trace it also shows, beneath each record, the registry and file calls the
// loaded DLL made for it; --replay rebuilds a traced machine here.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "kzr11.h"
#include "replay.h"
#include "system_text.h"
#include "text_out.h"
#include "trace.h"

namespace {

// These values are the process's exit status and are documented in the help text below, so the two
// have to change together.
enum ExitStatus { Scanned = 0, UsageError = 1, LibraryUnusable = 2, OutOfMemory = 3, ReplayIncomplete = 4 };

const char Usage[] =
    "usage: kzrscan [--json] [--trace] [--code CODE]... [--dll PATH] | --replay FILE | --version | --help";

const char Help[] =
    "Scans for installed Zelto products through kzr11.dll and prints what it finds.\n"
    "\n"
    "  --code CODE    scan this product code instead of the catalogue; repeat for more,\n"
    "                 scanned in the order given\n"
    "  --json         print JSON: an array with one object per record (with --trace, an\n"
    "                 object whose \"records\" each carry their \"calls\")\n"
    "  --trace        beneath each record, the registry and file calls the DLL made for it\n"
    "  --dll PATH     the library to load (default: kzr11.dll beside kzrscan.exe)\n"
    "  --replay FILE  rebuild here what a trace (--trace --json) saw, and scan nothing\n"
    "  --version      print kzrscan's version and the path and file version of the library\n"
    "  --help         print this text\n"
    "\n"
    "Exit status: 0 after a scan, 1 for a usage error, 2 when the library cannot be\n"
    "loaded or lacks an export, 3 when the library runs out of memory, 4 when a replay\n"
    "could not rebuild everything.\n";

struct Options {
    bool json = false;
    bool trace = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> codes;
    std::wstring dll;
    std::wstring replay;
};

std::string Quote(const wchar_t* argument) { return "'" + kzrscan::Utf8(argument) + "'"; }

// Codes are narrow texts; a command-line character above U+00FF has no byte.
bool NarrowCode(const wchar_t* argument, std::string& code) {
    for (const wchar_t* p = argument; *p; ++p) {
        // U+00E9 becomes the byte E9, while U+4E2D is refused instead of being cut down to 2D,
        // which would be a different code.
        if (static_cast<unsigned>(*p) > 0xFF) return false;
        code += static_cast<char>(*p);
    }
    return true;
}

// Empty when the arguments are usable, else what is wrong with them.
std::string ParseOptions(int argc, wchar_t** argv, Options& options) {
    // Stops at the first argument it cannot use. Options may come in any order; a repeated --dll
    // or --replay replaces the earlier value, while each --code adds one more.
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool takesValue = arg == L"--code" || arg == L"--dll" || arg == L"--replay";
        // Checked once, ahead of the branches, so each argv[++i] below stays in range. The value
        // is taken whatever it looks like: in "--code --json" the code is "--json".
        if (takesValue && i + 1 >= argc) return kzrscan::Utf8(arg.c_str()) + " needs a value";
        if (arg == L"--json") {
            options.json = true;
        } else if (arg == L"--trace") {
            options.trace = true;
        } else if (arg == L"--help" || arg == L"-h") {
            options.help = true;
        } else if (arg == L"--version") {
            options.version = true;
        } else if (arg == L"--code") {
            std::string code;
            if (!NarrowCode(argv[++i], code))
                return "--code " + Quote(argv[i]) + ": a product code is narrow text, with no character above U+00FF";
            options.codes.push_back(code);
        } else if (arg == L"--dll") {
            options.dll = argv[++i];
        } else if (arg == L"--replay") {
            options.replay = argv[++i];
        } else if (arg.rfind(L"-", 0) == 0) {
            // rfind from position 0 can match only at the start, so this tests for a leading dash.
            return "unknown option " + Quote(argv[i]);
        } else {
            return "unexpected argument " + Quote(argv[i]);
        }
    }
    if (!options.replay.empty() && (options.json || options.trace || !options.codes.empty() || !options.dll.empty()))
        return "--replay takes no other option";
    return "";
}

struct CatalogueProduct {
    const char* code;
    const char* product;
};

// Used only for the notes about codes given on the command line. A catalogue scan takes its codes
// from the library, so an entry changed here does not change what is scanned.
constexpr CatalogueProduct Catalogue[] = {
    {"4E7A91C03B2F4D68A5E1C9B07F3D2A64", "the auto-update component"},
    {"C2B85E17F94A4B03961D7E2A5C08B3F1", "the media player"},
    {"A91F3C6E05B84E7D8C2A6F19B4E07D35", "the codec"},
    {"3D8E0B7A61C94F25B7A3E8D16C2F095B", "the tool"},
};

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which bytes above 7F are where char is signed.
bool SameIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::char_traits<char>::length(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A code outside the catalogue reaches no detector; say so, since the scan
// itself never does.
void NoteUnlistedCodes(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
        // Remembers a catalogue entry that matches except for case. It matters only if no exact
        // match turns up, so "4e7a..." gets the note about case and "4E7A..." gets none.
        const CatalogueProduct* caseOnly = nullptr;
        bool listed = false;
        for (const CatalogueProduct& product : Catalogue) {
            if (code == product.code) listed = true;
            else if (SameIgnoringCase(code, product.code)) caseOnly = &product;
        }
        if (listed) continue;
        // The code holds one byte per character, so it is converted to UTF-8 before it is printed.
        const std::string shown = "'" + kzrscan::Utf8FromLatin1(code.c_str()) + "'";
        if (caseOnly)
            std::fprintf(stderr,
                         "kzrscan: note: %s differs from %s's catalogue code %s only in case; codes are compared "
                         "exactly, so it can be found only through an Uninstall entry of its own\n",
                         shown.c_str(), caseOnly->product, caseOnly->code);
        else
            std::fprintf(stderr,
                         "kzrscan: note: %s is not a catalogue code; it can be found only through its Uninstall entry\n",
                         shown.c_str());
    }
}

std::wstring DefaultDllPath() {
    const std::wstring exe = kzrscan::ModulePath(nullptr);
    const std::size_t slash = exe.find_last_of(L"\\/");
    // Keeps the separator: C:\Tools\kzrscan.exe gives C:\Tools\kzr11.dll. Without a separator the
    // bare file name is left, and LoadLibrary searches for it.
    return (slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash + 1)) + L"kzr11.dll";
}

struct Api {
    // The types come from the declarations in kzr11.h, so a changed signature reaches these
    // pointers at compile time. BindApi fills in only what the chosen mode needs; the others stay
    // null and must not be called.
    decltype(&kzrAllocateListOfAllZeltoProducts) allocateCatalogue = nullptr;
    decltype(&kzrAllocateTLMProductVersionList) allocateList = nullptr;
    decltype(&kzrAddGuidToTLMProductVersionList) addCode = nullptr;
    decltype(&kzrGetInstalledProductVersions) scan = nullptr;
    decltype(&kzrDeallocateTLMProductVersionList) deallocateList = nullptr;
};

template <typename F>
bool Bind(HMODULE dll, const std::wstring& path, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    // Reports the missing export itself, so callers only have to pass the failure on.
    if (!function) std::fprintf(stderr, "kzrscan: %s has no export %s\n", kzrscan::Utf8(path.c_str()).c_str(), name);
    return function != nullptr;
}

// The catalogue export for a catalogue scan; the list and add exports for
// codes of the caller's, and for a trace, which scans each product alone.
bool BindApi(HMODULE dll, const std::wstring& path, bool catalogue, bool ownLists, Api& api) {
    // A plain scan needs the catalogue export, --code needs the list exports, and --trace without
    // codes needs both: the catalogue to learn the codes and a list for scanning each of them.
    if (catalogue && !Bind(dll, path, "kzrAllocateListOfAllZeltoProducts", api.allocateCatalogue)) return false;
    if (ownLists && (!Bind(dll, path, "kzrAllocateTLMProductVersionList", api.allocateList) ||
                     !Bind(dll, path, "kzrAddGuidToTLMProductVersionList", api.addCode)))
        return false;
    return Bind(dll, path, "kzrGetInstalledProductVersions", api.scan) &&
           Bind(dll, path, "kzrDeallocateTLMProductVersionList", api.deallocateList);
}

// Returns a list the caller must release through the same library, or null when the list itself
// could not be made.
TLMProductVersionList* ListOfCodes(const Api& api, const std::vector<std::string>& codes) {
    TLMProductVersionList* list = api.allocateList();
    if (!list) return nullptr;
    for (const std::string& code : codes) api.addCode(code.c_str(), list);
    return list;
}

// What is printed for one record: the record, and with --trace its calls.
struct Row {
    // Borrowed from a list, not owned: the list has to stay allocated until the row has been
    // printed.
    const TLMProductVersionInfo* record;
    kzrscan::Json calls;
};

// Writes by length, so a zero byte inside the text would not cut the output short.
void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A null field shows as a dash, which keeps it apart from a text that is present but empty.
std::string TableText(const char* text) { return text ? kzrscan::Utf8FromLatin1(text) : "-"; }

// Builds all cells first, since a column's width is known only after its longest cell. Widths
// count code points, not UTF-8 bytes, so an accented letter takes one place.
void PrintTable(const std::vector<Row>& rows, bool trace) {
    std::vector<std::vector<std::string>> cells = {{"code", "installed", "version", "state", "locale", "name"}};
    for (const Row& row : rows) {
        const TLMProductVersionInfo* r = row.record;
        cells.push_back({TableText(r->guid), r->installed ? "yes" : "no", TableText(r->version), TableText(r->state),
                         TableText(r->locale), r->displayName ? kzrscan::Utf8(r->displayName) : "-"});
    }
    std::vector<std::size_t> widths(cells[0].size(), 0);
    for (const auto& line : cells)
        for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], kzrscan::CodePoints(line[i]));
    for (std::size_t n = 0; n < cells.size(); ++n) {
        std::string line;
        for (std::size_t i = 0; i < cells[n].size(); ++i) {
            line += cells[n][i];
            // Pads to the column width plus two. In the installed column, whose heading has 9
            // characters, "yes" is followed by 9 - 3 + 2 = 8 spaces. The last column gets no
            // padding, so lines do not end in blanks.
            if (i + 1 < cells[n].size()) line += std::string(widths[i] - kzrscan::CodePoints(cells[n][i]) + 2, ' ');
        }
        Write(line + "\n");
        if (trace && n > 0)
            for (const kzrscan::Json& call : rows[n - 1].calls) Write("    " + kzrscan::CallLine(call) + "\n");
    }
}

std::string JsonNarrow(const char* text) { return text ? kzrscan::JsonString(kzrscan::Latin1ToUtf16(text)) : "null"; }

// Leaves the object open: the caller adds the closing brace.
std::string RecordJson(const TLMProductVersionInfo* r) {
    std::string out = "{\"code\": " + JsonNarrow(r->guid);
    out += ", \"installed\": ";
    out += r->installed ? "true" : "false";
    out += ", \"version\": " + JsonNarrow(r->version);
    out += ", \"state\": " + JsonNarrow(r->state);
    out += ", \"locale\": " + JsonNarrow(r->locale);
    out += ", \"displayName\": " + (r->displayName ? kzrscan::JsonString(r->displayName) : std::string("null"));
    return out;
}

std::string Dump(const kzrscan::Json& value) {
    // The indent of -1 puts the whole value on one line. With the replace handler, invalid UTF-8
    // becomes U+FFFD where the default handler would throw.
    return value.dump(-1, ' ', false, kzrscan::Json::error_handler_t::replace);
}

void PrintJson(const std::vector<Row>& rows) {
    std::string out = "[";
    // The first record follows a plain newline and later ones a comma and a newline, so there is
    // no trailing comma and an empty set of rows still prints a valid array.
    const char* separator = "\n";
    for (const Row& row : rows) {
        out += separator + std::string("  ") + RecordJson(row.record) + "}";
        separator = ",\n";
    }
    Write(out + "\n]\n");
}

// The trace as one object: the library, the platform, and the records, each
// with its calls one to a line. Texts are UTF-8 throughout, so that any JSON
// parser reads it back (a lone surrogate in a display name becomes U+FFFD).
void PrintTraceJson(const std::vector<Row>& rows, const std::wstring& dllPath, const kzrscan::Platform& platform) {
    std::string out = "{\"library\": " + Dump(kzrscan::Utf8(dllPath.c_str())) +
                      ",\n \"libraryVersion\": " + Dump(kzrscan::FileVersion(dllPath)) +
                      ",\n \"wow64\": " + (platform.wow64 ? "true" : "false") +
                      ",\n \"systemDirectory\": " + Dump(platform.systemDirectory) + ",\n \"records\": [";
    const char* separator = "\n";
    for (const Row& row : rows) {
        const TLMProductVersionInfo* r = row.record;
        kzrscan::Json record = {{"code", kzrscan::Utf8FromLatin1(r->guid)}, {"installed", r->installed != 0}};
        // A default-constructed Json is null, so a missing text is written as null and not as an
        // empty string.
        record["version"] = r->version ? kzrscan::Json(kzrscan::Utf8FromLatin1(r->version)) : kzrscan::Json();
        record["state"] = r->state ? kzrscan::Json(kzrscan::Utf8FromLatin1(r->state)) : kzrscan::Json();
        record["locale"] = r->locale ? kzrscan::Json(kzrscan::Utf8FromLatin1(r->locale)) : kzrscan::Json();
        record["displayName"] = r->displayName ? kzrscan::Json(kzrscan::Utf8(r->displayName)) : kzrscan::Json();
        std::string text = Dump(record);
        // Takes off the object's closing brace so that the calls can be appended with one call to
        // a line. This relies on the one-line form of Dump, which ends in that brace; the matching
        // brace is written with the closing bracket below.
        text.pop_back();
        text += ",\n    \"calls\": [";
        const char* callSeparator = "\n      ";
        for (const kzrscan::Json& call : row.calls) {
            text += callSeparator + Dump(call);
            callSeparator = ",\n      ";
        }
        out += separator + std::string("  ") + text + "]}";
        separator = ",\n";
    }
    Write(out + "\n]}\n");
}

// Reads the whole file, parses it and hands it to Replay. A file that cannot be read, is not JSON
// or does not have the shape of a trace gives the same exit status as an incomplete rebuild.
int ReplayTrace(const std::wstring& file) {
    FILE* in = _wfopen(file.c_str(), L"rb");
    std::string text;
    if (in) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        std::fclose(in);
    }
    const std::string name = kzrscan::Utf8(file.c_str());
    if (!in) {
        std::fprintf(stderr, "kzrscan: cannot read %s\n", name.c_str());
        return ReplayIncomplete;
    }
    // With exceptions turned off, a syntax error yields a discarded value, which is turned into an
    // exception below so that both kinds of bad input share one message.
    kzrscan::Json trace = kzrscan::Json::parse(text, nullptr, false);
    kzrscan::ReplayReport report;
    try {
        if (trace.is_discarded()) throw std::runtime_error("not JSON");
        report = kzrscan::Replay(trace);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kzrscan: %s is not a trace of kzrscan --trace --json (%s)\n", name.c_str(), e.what());
        return ReplayIncomplete;
    }
    std::printf("rebuilt %d keys, %d values, %d files and %d directories; removed %d; %zu not rebuilt\n", report.keys,
                report.values, report.files, report.directories, report.removed, report.notRebuilt.size());
    // The summary goes to standard output and each item that failed to standard error, and a
    // single such item is enough to change the exit status.
    for (const std::string& what : report.notRebuilt) std::fprintf(stderr, "kzrscan: not rebuilt: %s\n", what.c_str());
    return report.notRebuilt.empty() ? Scanned : ReplayIncomplete;
}

// The codes a trace scans one by one: those given, or the catalogue's, read
// from the catalogue list the DLL makes.
std::vector<std::string> TraceCodes(const Api& api, const std::vector<std::string>& given) {
    // This return also matters because the catalogue export is not bound when codes were given;
    // calling it then would go through a null pointer.
    if (!given.empty()) return given;
    std::vector<std::string> codes;
    TLMProductVersionList* catalogue = api.allocateCatalogue();
    for (const TLMProductVersionList* node = catalogue; node && node->info; node = node->next)
        codes.push_back(node->info->guid);
    api.deallocateList(catalogue);
    return codes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // In text mode the C runtime would turn each \n into \r\n; in binary mode the UTF-8 bytes and
    // line ends go out as written.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    Options options;
    const std::string wrong = ParseOptions(argc, argv, options);
    if (!wrong.empty()) {
        std::fprintf(stderr, "kzrscan: %s\n%s\n", wrong.c_str(), Usage);
        return UsageError;
    }
    // Answered before any library is loaded, so the help works on a machine without kzr11.dll.
    if (options.help) {
        Write(std::string(Usage) + "\n\n" + Help);
        return Scanned;
    }
    if (!options.replay.empty()) return ReplayTrace(options.replay);
    // Printed before the library is loaded, so the program's own version appears even if loading
    // then fails.
    if (options.version) Write("kzrscan " KZR11_VERSION "\n");
    // The notes go to standard error, which keeps JSON on standard output parsable.
    NoteUnlistedCodes(options.codes);

    const std::wstring dllPath = options.dll.empty() ? DefaultDllPath() : options.dll;
    HMODULE dll = LoadLibraryW(dllPath.c_str());
    if (!dll) {
        std::fprintf(stderr, "kzrscan: cannot load %s (%s)\n", kzrscan::Utf8(dllPath.c_str()).c_str(),
                     kzrscan::ErrorText(GetLastError()).c_str());
        return LibraryUnusable;
    }
    // The path Windows actually loaded from, which can differ from the one asked for when that was
    // a bare or relative name.
    const std::wstring loaded = kzrscan::ModulePath(dll);
    if (options.version) {
        const std::string version = kzrscan::FileVersion(loaded);
        Write("kzr11.dll " + (version.empty() ? std::string("(no version resource)") : version) + " " +
              kzrscan::Utf8(loaded.c_str()) + "\n");
        FreeLibrary(dll);
        return Scanned;
    }
    const bool ownCodes = !options.codes.empty();
    Api api;
    if (!BindApi(dll, dllPath, !ownCodes, ownCodes || options.trace, api)) {
        FreeLibrary(dll);
        return LibraryUnusable;
    }

    // Every scanned list is kept here until the output is written, because the rows point at
    // records inside these lists.
    std::vector<TLMProductVersionList*> lists;
    std::vector<Row> rows;
    int status = Scanned;
    if (options.trace) {
        kzrscan::CallRecorder recorder;
        if (!recorder.Attach(dll)) {
            std::fprintf(stderr, "kzrscan: cannot trace %s: it does not import the registry and file functions by name\n",
                         kzrscan::Utf8(loaded.c_str()).c_str());
            FreeLibrary(dll);
            return LibraryUnusable;
        }
        // Each product in a list of its own: the scan settles every record by
        // itself, so the record is the same and every call belongs to it.
        for (const std::string& code : TraceCodes(api, options.codes)) {
            TLMProductVersionList* list = ListOfCodes(api, {code});
            // A list without a first record means that adding the code failed. It is released here
            // because it has not yet joined the lists freed at the end.
            if (!list || !list->info) {
                status = OutOfMemory;
                if (list) api.deallocateList(list);
                break;
            }
            // Discards whatever was recorded before this scan, so that the Take after it returns
            // the calls of this one product alone.
            recorder.Take();
            api.scan(list);
            lists.push_back(list);
            rows.push_back({list->info, recorder.Take()});
        }
        // Has to come before the library is unloaded, since undoing the redirection writes to the
        // library's own import table.
        recorder.Detach();
    } else {
        TLMProductVersionList* list = ownCodes ? ListOfCodes(api, options.codes) : api.allocateCatalogue();
        if (list) {
            api.scan(list);
            lists.push_back(list);
            // The check on info covers a list whose node holds no record. Each row gets an empty
            // array of calls, so traced and untraced rows have the same form.
            for (const TLMProductVersionList* node = list; node && node->info; node = node->next)
                rows.push_back({node->info, kzrscan::Json::array()});
        } else {
            status = OutOfMemory;
        }
    }
    // After running out of memory, rows already gathered are not printed; the message and the exit
    // status are the whole result.
    if (status == OutOfMemory) {
        std::fprintf(stderr, "kzrscan: out of memory\n");
    } else if (options.trace) {
        const kzrscan::Platform platform = kzrscan::ThisPlatform();
        if (options.json) {
            PrintTraceJson(rows, loaded, platform);
        } else {
            const std::string version = kzrscan::FileVersion(loaded);
            Write("trace of " + kzrscan::Utf8(loaded.c_str()) + (version.empty() ? "" : " " + version) + "\n" +
                  kzrscan::Describe(platform) + "\n");
            PrintTable(rows, true);
        }
    } else if (options.json) {
        PrintJson(rows);
    } else {
        PrintTable(rows, false);
    }
    // The lists go back through the library that allocated them, so this must happen after
    // printing and before the library is freed.
    for (TLMProductVersionList* list : lists) api.deallocateList(list);
    FreeLibrary(dll);
    return status;
}
