/*
 * Walks a trace's calls in recorded order and changes this machine's registry and files to match
 * what those calls met. Replay sends each call by function name to a handler of one Rebuilder,
 * which creates, writes or deletes at once and counts into a shared report. What cannot be rebuilt
 * becomes a line in that report and the walk goes on. Order matters: the system directory call
 * supplies the prefix by which later file paths are moved, so file calls before it keep their
 * traced paths.
 */
#include "replay.h"

#include <winioctl.h>

#include "system_text.h"
#include "text_out.h"

namespace kzrscan {
namespace {

// The first call only measures and the second fills. With an explicit length no terminator is
// counted, so n is exactly the text's length. Empty input returns early because
// MultiByteToWideChar treats a length of 0 as an error.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

// Two hex digits make one byte, so "4100" gives 0x41, 0x00. The i + 1 bound leaves out a single
// digit at the end of an odd-length string.
std::vector<BYTE> Bytes(const std::string& hex) {
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Keeps what must outlive a single call: the running report and the traced system directory.
// Handlers act immediately, so an exception from a malformed call leaves the earlier changes in
// place.
class Rebuilder {
public:
    ReplayReport report;

    void Key(const Json& call) {
        const std::string name = call.at("root").get<std::string>() + "\\" + call.at("path").get<std::string>();
        HKEY root = Root(call);
        const std::wstring path = Wide(call.at("path"));
        const LONG result = call.at("result");
        if (result == ERROR_SUCCESS) {
            HKEY key = nullptr;
            // RegCreateKeyExW also creates missing parent keys and simply opens a key that already
            // exists, so both cases count as rebuilt.
            if (!root || RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
                return NotRebuilt("key " + name + ": cannot be created here");
            RegCloseKey(key);
            ++report.keys;
        } else if (result == ERROR_FILE_NOT_FOUND) {
            if (root && KeyExists(root, path)) {
                // RegDeleteKeyW refuses a key that still has subkeys, so the tree beneath it has
                // to go first.
                RegDeleteTreeW(root, path.c_str());
                RegDeleteKeyW(root, path.c_str());
                ++report.removed;
            }
        } else {
            NotRebuilt("key " + name + ": did not open on the traced machine (" + call.at("errorText").get<std::string>() + ")");
        }
    }

    void Value(const Json& call) {
        const std::string name = call.at("root").get<std::string>() + "\\" + call.at("path").get<std::string>() + " \"" +
                                 call.at("value").get<std::string>() + "\"";
        HKEY root = Root(call);
        const std::wstring path = Wide(call.at("path"));
        const std::wstring value = Wide(call.at("value"));
        const LONG result = call.at("result");
        // ERROR_MORE_DATA still proves that the value existed; it was just larger than the traced
        // caller's buffer, so it is written too, with made-up content.
        if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
            std::vector<BYTE> data;
            if (result == ERROR_SUCCESS) {
                data = Bytes(call.at("hex"));
            } else {
                // Too large to be read: its content never mattered, only its size.
                data.assign(call.at("size").get<std::size_t>(), 0);
                // Fills every even byte, leaving zeros between, which reads as UTF-16 text of x's:
                // size 6 gives 78 00 78 00 78 00.
                for (std::size_t i = 0; i < data.size(); i += 2) data[i] = 'x';
            }
            // Taken before the padding, so the two extra bytes are never stored: a 4-byte value
            // sits in a 6-byte buffer but is written as 4.
            const std::size_t size = data.size();
            data.push_back(0xFF);  // so that no terminator is added to text data
            data.push_back(0xFF);
            HKEY key = nullptr;
            if (!root || RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS ||
                RegSetValueExW(key, value.c_str(), 0, call.at("typeCode").get<DWORD>(), data.data(), static_cast<DWORD>(size)) !=
                    ERROR_SUCCESS) {
                // key is still null when the root was unknown or the create failed; only a failed
                // write leaves a handle to close.
                if (key) RegCloseKey(key);
                return NotRebuilt("value " + name + ": cannot be written here");
            }
            RegCloseKey(key);
            ++report.values;
        } else if (result == ERROR_FILE_NOT_FOUND) {
            // Opens rather than creates: where the key itself is missing, the value is already
            // absent and nothing needs doing.
            HKEY key = nullptr;
            if (root && RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                if (RegDeleteValueW(key, value.c_str()) == ERROR_SUCCESS) ++report.removed;
                RegCloseKey(key);
            }
        } else {
            NotRebuilt("value " + name + ": could not be read on the traced machine (" +
                       call.at("errorText").get<std::string>() + ")");
        }
    }

    void SystemDirectory(const Json& call) {
        if (call.contains("directory"))
            tracedSystemDirectory_ = Wide(call.at("directory"));
        else
            NotRebuilt("the system directory: not reported on the traced machine (returned " +
                       std::to_string(call.at("result").get<unsigned>()) + ")");
    }

    void Open(const Json& call) {
        const std::wstring path = Here(Wide(call.at("path")));
        const std::string name = Utf8(path.c_str());
        // An open that asks for no access rights only tests whether the file is there.
        const bool existenceProbe = call.at("access") == "0";
        if (call.at("opened").get<bool>()) {
            // A file opened for real access is left to its size query, where Size creates it with
            // the right length.
            if (!existenceProbe) return;
            if (!MakeFile(path)) return NotRebuilt("file " + name + ": cannot be created here");
            // Reached when the open failed because the path named a directory; the field may be
            // missing and then counts as false.
            ++report.files;
        } else if (call.value("directory", false)) {
            if (!MakeDirectory(path)) return NotRebuilt("directory " + name + ": cannot be created here");
            ++report.directories;
        } else {
            const DWORD error = call.at("error");
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                // Only the file goes, its parent directories stay. A file that was not there makes
                // the delete fail and is not counted.
                if (DeleteFileW(path.c_str())) ++report.removed;
            } else {
                NotRebuilt("file " + name + ": present but could not be " + (existenceProbe ? "opened" : "read") +
                           " on the traced machine (" + call.at("errorText").get<std::string>() + ")");
            }
        }
    }

    void Size(const Json& call) {
        const std::wstring path = Here(Wide(call.at("path")));
        const std::string name = Utf8(path.c_str());
        if (!call.contains("size"))
            return NotRebuilt("file " + name + ": its size could not be read on the traced machine (" +
                              call.at("errorText").get<std::string>() + ")");
        if (!SizeFile(path, call.at("size").get<unsigned long long>()))
            NotRebuilt("file " + name + ": cannot be sized here");
    }

private:
    void NotRebuilt(const std::string& what) { report.notRebuilt.push_back(what); }

    // Gives null for any other root name. Handlers test for that before touching the registry.
    static HKEY Root(const Json& call) {
        const std::string root = call.at("root");
        if (root == "HKLM") return HKEY_LOCAL_MACHINE;
        if (root == "HKCU") return HKEY_CURRENT_USER;
        return nullptr;
    }

    static bool KeyExists(HKEY root, const std::wstring& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    // A path in the traced system directory, moved to this machine's.
    std::wstring Here(const std::wstring& path) const {
        const std::wstring& from = tracedSystemDirectory_;
        // The length test comes first so that path[from.size()] is in range. The backslash test
        // keeps a longer sibling name from matching, and case is ignored. With C:\Windows\System32
        // (19 characters), C:\Windows\System32\a.dll matches because index 19 is a backslash, and
        // "\a.dll" is appended to this machine's directory.
        if (from.empty() || path.size() <= from.size() || path[from.size()] != L'\\' ||
            CompareStringOrdinal(path.c_str(), static_cast<int>(from.size()), from.c_str(), static_cast<int>(from.size()),
                                 TRUE) != CSTR_EQUAL)
            return path;
        wchar_t here[MAX_PATH];
        const UINT n = GetSystemDirectoryW(here, MAX_PATH);
        return std::wstring(here, n) + path.substr(from.size());
    }

    static bool MakeParents(const std::wstring& path) {
        // The search starts at 3, past a drive root such as C:\, which is never created.
        // C:\a\b\c.txt makes C:\a, then C:\a\b; the last component is left to the caller.
        for (std::size_t slash = path.find(L'\\', 3); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1)) {
            const std::wstring parent = path.substr(0, slash);
            if (!CreateDirectoryW(parent.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        }
        return true;
    }

    static bool MakeFile(const std::wstring& path) {
        // Clears a directory standing where the file belongs. Only an empty one can be removed;
        // otherwise the CreateFileW below fails and the caller reports it.
        RemoveDirectoryW(path.c_str());
        if (!MakeParents(path)) return false;
        // OPEN_ALWAYS keeps the content of a file that already exists.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    }

    static bool MakeDirectory(const std::wstring& path) {
        // The reverse of MakeFile: a plain file of this name would block the directory. On an
        // existing directory the delete fails harmlessly.
        DeleteFileW(path.c_str());
        return MakeParents(path) && (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }

    static bool SizeFile(const std::wstring& path, unsigned long long size) {
        if (!MakeFile(path)) return false;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD ignored = 0;
        // Must come before the file is extended, so that a huge traced size takes almost no disk
        // space. The result is ignored because a volume without sparse files can still give the
        // file its length.
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(size);
        // Moving the end also cuts a longer existing file down to the traced size.
        const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        CloseHandle(file);
        return sized;
    }

    // Stays empty until a call reports a directory, and Here then returns paths unchanged.
    std::wstring tracedSystemDirectory_;
};

}  // namespace

ReplayReport Replay(const Json& trace) {
    // One Rebuilder serves all records, so a system directory learned in one applies to those
    // after it. Where two calls touch the same key or file, the later one has the last word.
    // Functions not listed below are skipped.
    Rebuilder rebuild;
    for (const Json& record : trace.at("records")) {
        for (const Json& call : record.at("calls")) {
            const std::string function = call.at("function");
            if (function == "RegOpenKeyExW") rebuild.Key(call);
            else if (function == "RegQueryValueExW") rebuild.Value(call);
            else if (function == "GetSystemDirectoryW") rebuild.SystemDirectory(call);
            else if (function == "CreateFileW") rebuild.Open(call);
            else if (function == "GetFileSize") rebuild.Size(call);
        }
    }
    return rebuild.report;
}

}  // namespace kzrscan
