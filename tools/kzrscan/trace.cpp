#include "trace.h"

#include <cstdio>
#include <map>
#include <string>

#include "import_patch.h"
#include "system_text.h"
#include "text_out.h"

namespace kzrscan {
namespace {

using OpenKeyFn = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using QueryFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using CloseKeyFn = LONG(WINAPI*)(HKEY);
using CreateFileFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using FileSizeFn = DWORD(WINAPI*)(HANDLE, LPDWORD);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);
using SystemDirectoryFn = UINT(WINAPI*)(LPWSTR, UINT);

struct Real {
    OpenKeyFn openKey = nullptr;
    QueryFn query = nullptr;
    CloseKeyFn closeKey = nullptr;
    CreateFileFn createFile = nullptr;
    FileSizeFn fileSize = nullptr;
    CloseHandleFn closeHandle = nullptr;
    SystemDirectoryFn systemDirectory = nullptr;
} real;

HMODULE traced = nullptr;
Json calls = Json::array();
struct KeyName {
    std::string root, path;
};
std::map<HKEY, KeyName> openKeys;
std::map<HANDLE, std::string> openFiles;

// What the recorder knows of a key or handle the DLL opened (nothing of one
// it did not).
template <typename Map>
typename Map::mapped_type Known(const Map& map, typename Map::key_type handle) {
    const auto found = map.find(handle);
    return found == map.end() ? typename Map::mapped_type() : found->second;
}

std::string Text(const wchar_t* text) { return text ? Utf8(text) : std::string(); }

std::string RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKLM";
    if (root == HKEY_CURRENT_USER) return "HKCU";
    char other[24];
    std::snprintf(other, sizeof other, "0x%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(root)));
    return other;
}

std::string Hex(const BYTE* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += {digits[data[i] >> 4], digits[data[i] & 15]};
    return out;
}

const char* TypeName(DWORD type) {
    static const char* const names[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD",
                                        "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ", "REG_RESOURCE_LIST",
                                        "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST", "REG_QWORD"};
    return type < sizeof names / sizeof names[0] ? names[type] : "unknown";
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The delivered units as text, every unit kept (zeros included), a last odd byte dropped.
std::string DataText(const BYTE* data, std::size_t size) {
    std::wstring units(size / 2, L'\0');
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<wchar_t>(data[2 * i] | data[2 * i + 1] << 8);
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= units.size(); ++i) {
        if (i == units.size() || units[i] == 0) {
            out += Utf8(units.substr(start, i - start).c_str());
            if (i < units.size()) out += '\0';
            start = i + 1;
        }
    }
    return out;
}

void Add(Json call) {
    if (traced) calls.push_back(std::move(call));
}

void AddResult(Json& call, DWORD error) {
    call["error"] = error;
    call["errorText"] = ErrorText(error);
}

LONG WINAPI OpenKey(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
    const LONG result = real.openKey(root, path, options, access, key);
    const DWORD lastError = GetLastError();
    Json call = {{"function", "RegOpenKeyExW"}, {"root", RootName(root)}, {"path", Text(path)},
                 {"options", options}, {"access", access}, {"result", result}};
    AddResult(call, static_cast<DWORD>(result));
    if (result == ERROR_SUCCESS) openKeys[*key] = {RootName(root), Text(path)};
    Add(std::move(call));
    SetLastError(lastError);
    return result;
}

LONG WINAPI Query(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    const DWORD offered = size ? *size : 0;
    const LONG result = real.query(key, name, reserved, type, data, size);
    const DWORD lastError = GetLastError();
    const KeyName where = Known(openKeys, key);
    Json call = {{"function", "RegQueryValueExW"}, {"root", where.root}, {"path", where.path},
                 {"value", Text(name)}, {"offered", offered}, {"result", result}};
    AddResult(call, static_cast<DWORD>(result));
    if ((result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && type && size) {
        call["type"] = TypeName(*type);
        call["typeCode"] = *type;
        call["size"] = *size;
    }
    if (result == ERROR_SUCCESS && type && size && data) {
        const DWORD delivered = *size < offered ? *size : offered;
        if (IsStringType(*type)) call["text"] = DataText(data, delivered);
        call["hex"] = Hex(data, delivered);
    }
    Add(std::move(call));
    SetLastError(lastError);
    return result;
}

LONG WINAPI CloseKey(HKEY key) {
    const LONG result = real.closeKey(key);
    const DWORD lastError = GetLastError();
    const KeyName where = Known(openKeys, key);
    openKeys.erase(key);
    Add({{"function", "RegCloseKey"}, {"root", where.root}, {"path", where.path}, {"result", result}});
    SetLastError(lastError);
    return result;
}

std::string AccessName(DWORD access) {
    if (access == 0) return "0";
    if (access == GENERIC_READ) return "GENERIC_READ";
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", access);
    return text;
}

HANDLE WINAPI CreateFileWrapper(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
    const HANDLE file = real.createFile(path, access, share, security, disposition, flags, templateFile);
    const DWORD lastError = GetLastError();
    Json call = {{"function", "CreateFileW"}, {"path", Text(path)}, {"access", AccessName(access)},
                 {"share", share == FILE_SHARE_READ ? std::string("FILE_SHARE_READ") : std::to_string(share)},
                 {"disposition", disposition}, {"flags", flags}, {"opened", file != INVALID_HANDLE_VALUE}};
    if (file == INVALID_HANDLE_VALUE) {
        AddResult(call, lastError);
        // Replaying the trace needs to know whether the failed open met a
        // directory: the one look at the disk the library did not take, and
        // at the very path it opened.
        const DWORD attributes = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
        call["directory"] = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    } else {
        openFiles[file] = Text(path);
    }
    Add(std::move(call));
    SetLastError(lastError);
    return file;
}

DWORD WINAPI FileSize(HANDLE file, LPDWORD high) {
    const DWORD low = real.fileSize(file, high);
    const DWORD lastError = GetLastError();
    Json call = {{"function", "GetFileSize"}, {"path", Known(openFiles, file)}, {"low", low}};
    if (low == INVALID_FILE_SIZE && lastError != NO_ERROR) {
        AddResult(call, lastError);
    } else {
        call["high"] = high ? *high : 0;
        call["size"] = (static_cast<unsigned long long>(high ? *high : 0) << 32) | low;
    }
    Add(std::move(call));
    SetLastError(lastError);
    return low;
}

BOOL WINAPI CloseHandleWrapper(HANDLE handle) {
    const BOOL result = real.closeHandle(handle);
    const DWORD lastError = GetLastError();
    Add({{"function", "CloseHandle"}, {"path", Known(openFiles, handle)}, {"result", result != FALSE}});
    openFiles.erase(handle);
    SetLastError(lastError);
    return result;
}

UINT WINAPI SystemDirectory(LPWSTR buffer, UINT size) {
    const UINT length = real.systemDirectory(buffer, size);
    const DWORD lastError = GetLastError();
    Json call = {{"function", "GetSystemDirectoryW"}, {"units", size}, {"result", length}};
    if (length != 0 && length < size)
        call["directory"] = Utf8(std::wstring(buffer, length).c_str());
    else if (length == 0)
        AddResult(call, lastError);
    Add(std::move(call));
    SetLastError(lastError);
    return length;
}

struct Import {
    const char* dll;
    const char* name;
    void* wrapper;
    void** real;
};

const Import Imports[] = {
    {"advapi32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(OpenKey), reinterpret_cast<void**>(&real.openKey)},
    {"advapi32.dll", "RegQueryValueExW", reinterpret_cast<void*>(Query), reinterpret_cast<void**>(&real.query)},
    {"advapi32.dll", "RegCloseKey", reinterpret_cast<void*>(CloseKey), reinterpret_cast<void**>(&real.closeKey)},
    {"kernel32.dll", "CreateFileW", reinterpret_cast<void*>(CreateFileWrapper),
     reinterpret_cast<void**>(&real.createFile)},
    {"kernel32.dll", "GetFileSize", reinterpret_cast<void*>(FileSize), reinterpret_cast<void**>(&real.fileSize)},
    {"kernel32.dll", "CloseHandle", reinterpret_cast<void*>(CloseHandleWrapper),
     reinterpret_cast<void**>(&real.closeHandle)},
    {"kernel32.dll", "GetSystemDirectoryW", reinterpret_cast<void*>(SystemDirectory),
     reinterpret_cast<void**>(&real.systemDirectory)},
};

std::string Quoted(const Json& call, const char* field) { return "\"" + call.value(field, std::string()) + "\""; }

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == 0) out += "\\0";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) out += "\\x" + std::string{"0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
        else out += static_cast<char>(c);
    }
    return out;
}

constexpr std::size_t ShownBytes = 256;

std::string Shortened(const std::string& text, std::size_t limit, const char* unit) {
    if (text.size() <= limit) return text;
    return text.substr(0, limit) + "... (" + std::to_string(text.size()) + " " + unit + " in all)";
}

std::string Outcome(const Json& call) {
    if (!call.contains("errorText") || call.value("error", 0u) == 0) return "ok";
    return call["errorText"].get<std::string>();
}

}  // namespace

bool CallRecorder::Attach(HMODULE dll) {
    Detach();
    for (const Import& import : Imports) {
        *import.real = PatchImport(dll, import.dll, import.name, import.wrapper);
        if (!*import.real) {
            traced = dll;
            Detach();
            return false;
        }
    }
    traced = dll;
    calls = Json::array();
    return true;
}

void CallRecorder::Detach() {
    if (!traced) return;
    for (const Import& import : Imports) {
        if (*import.real) PatchImport(traced, import.dll, import.name, *import.real);
        *import.real = nullptr;
    }
    traced = nullptr;
    openKeys.clear();
    openFiles.clear();
}

Json CallRecorder::Take() {
    Json taken = std::move(calls);
    calls = Json::array();
    return taken;
}

std::string CallLine(const Json& call) {
    const std::string function = call.value("function", std::string());
    std::string line = function + " ";
    if (function == "RegOpenKeyExW") {
        line += call.value("root", std::string()) + "\\" + call.value("path", std::string()) + ", access " +
                (call.value("access", 0u) == KEY_READ ? std::string("KEY_READ") : std::to_string(call.value("access", 0u))) +
                ": " + Outcome(call);
    } else if (function == "RegQueryValueExW") {
        line += Quoted(call, "value") + ", " + std::to_string(call.value("offered", 0u)) + " bytes offered: " +
                Outcome(call);
        if (call.contains("type")) {
            line += "; " + call["type"].get<std::string>() + ", " + std::to_string(call.value("size", 0u)) + " bytes";
            if (call.contains("text"))
                line += ", \"" + Shortened(Printable(call["text"].get<std::string>()), ShownBytes, "bytes of text") + "\"";
            else if (call.contains("hex"))
                line += ", hex " + Shortened(call["hex"].get<std::string>(), 2 * ShownBytes, "hex digits");
        }
    } else if (function == "RegCloseKey") {
        line += call.value("root", std::string()) + "\\" + call.value("path", std::string());
    } else if (function == "CreateFileW") {
        line += Quoted(call, "path") + ", access " + call.value("access", std::string()) + ", share " +
                call.value("share", std::string()) + ": " + (call.value("opened", false) ? "opened" : Outcome(call));
        if (call.value("directory", false)) line += " (a directory)";
    } else if (function == "GetFileSize") {
        line += Quoted(call, "path") + ": " +
                (call.contains("size") ? std::to_string(call["size"].get<unsigned long long>()) + " bytes" : Outcome(call));
    } else if (function == "CloseHandle") {
        line += Quoted(call, "path");
    } else if (function == "GetSystemDirectoryW") {
        line += std::to_string(call.value("units", 0u)) + " units: " +
                (call.contains("directory") ? Quoted(call, "directory")
                                            : "returned " + std::to_string(call.value("result", 0u)) +
                                                  (call.contains("errorText") ? ", " + Outcome(call) : ""));
    }
    return line;
}

}  // namespace kzrscan
