/* A black-box client of the shipped kzr11.dll. It loads the DLL as any caller
 * does, points the DLL's own imports of the registry and file functions at
 * checking wrappers, and runs cases of its own: every argument the DLL passes
 * is held to what Windows will be asked, the platform is made to fail here
 * and there as Windows fails, and the records, the open keys and handles and
 * the caller's last error are checked after each scan. It shares no code
 * with the library's own tests but the import patch. */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "import_patch.h"
#include "kzr11.h"

/* ---- checks ------------------------------------------------------------ */

static int checks, failures;
/* Set by Scan and kept until the next one, so failures in the Expect calls that follow are
   reported under the right scan. */
static const char *current_case = "";

/* Counts and carries on after a failure, so one run reports as much as it can; main turns the
   totals into the exit code. */
static void Check(int ok, const char *what) {
    ++checks;
    if (!ok) {
        ++failures;
        printf("FAIL [%s] %s\n", current_case, what);
    }
}

/* A null `expected` demands a null pointer, so a field left unset and a field holding an empty
   text count as different results. */
static void CheckText(const char *got, const char *expected, const char *what) {
    Check(expected ? got && strcmp(got, expected) == 0 : got == NULL, what);
}

static void CheckWide(const wchar_t *got, const wchar_t *expected, const char *what) {
    Check(expected ? got && wcscmp(got, expected) == 0 : got == NULL, what);
}

/* ---- the wrappers -------------------------------------------------------- */

typedef LONG(WINAPI *OpenKeyFn)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
typedef LONG(WINAPI *QueryFn)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
typedef LONG(WINAPI *CloseKeyFn)(HKEY);
typedef HANDLE(WINAPI *CreateFileFn)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef DWORD(WINAPI *FileSizeFn)(HANDLE, LPDWORD);
typedef BOOL(WINAPI *CloseHandleFn)(HANDLE);
typedef UINT(WINAPI *SystemDirectoryFn)(LPWSTR, UINT);

/* The functions the DLL imported before patching. Patch fills these in, and the wrappers forward
   through them, so they must be set before the first scan. */
static OpenKeyFn real_open;
static QueryFn real_query;
static CloseKeyFn real_close_key;
static CreateFileFn real_create_file;
static FileSizeFn real_file_size;
static CloseHandleFn real_close_handle;
static SystemDirectoryFn real_system_directory;

/* The calls that are counted and can be made to fail. The two close functions are not among them;
   their wrappers just lower the open counts. */
enum { OPEN, QUERY, CREATE, FILESIZE, SYSDIR, KINDS };
static int calls[KINDS];
/* With -1 no kind matches and nothing fails. fail_error is an error code for most wrappers, but
   SystemDirectory takes it as the length to return. */
static int fail_kind = -1, fail_at, fail_error; /* fail_at 0: every call of the kind */
/* The first two hold what is open now. most_keys_open is the peak of the whole run, as Scan does
   not reset it. */
static int keys_open, handles_open, most_keys_open;
static wchar_t codec_path[MAX_PATH], older_path[MAX_PATH], exe_path[MAX_PATH];

/* Counts before comparing, so calls are numbered from 1: with fail_at 4 the first three go through
   and the fourth fails. A wrapper must ask once per call or the numbering shifts. */
static int ShouldFail(int kind) {
    ++calls[kind];
    return kind == fail_kind && (fail_at == 0 || calls[kind] == fail_at);
}

/* Paths accepted under HKEY_LOCAL_MACHINE besides the braced entries. Other code uses index 0 as
   the player's Uninstall entry and index 1 as its maker's key, so the order matters. */
static const wchar_t *const key_paths[] = {
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelto Player",
    L"SOFTWARE\\Ostrabel\\Zelto Player",
    L"Software\\Ostrabel\\Zelto Player 2.1",
    L"Software\\Ostrabel\\Zelto Player 2.0",
};
static const wchar_t entry_prefix[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{";
static const wchar_t tool_key[] = L"SOFTWARE\\Ostrabel\\ZeltoForge\\General";

/* Compares case-sensitively, which is stricter than the registry itself: a path has to be spelled
   exactly as in the tables, "SOFTWARE" and "Software" included. */
static int KnownKey(HKEY root, LPCWSTR path) {
    size_t i;
    if (root == HKEY_CURRENT_USER) return wcscmp(path, tool_key) == 0;
    if (root != HKEY_LOCAL_MACHINE) return 0;
    /* A matching prefix proves the path is not empty, so looking at its last character is in
       bounds. What stands between the braces is not compared. */
    if (wcsncmp(path, entry_prefix, wcslen(entry_prefix)) == 0 && path[wcslen(path) - 1] == L'}') return 1;
    for (i = 0; i < sizeof key_paths / sizeof key_paths[0]; ++i)
        if (wcscmp(path, key_paths[i]) == 0) return 1;
    return 0;
}

static LONG WINAPI OpenKey(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
    LONG result;
    Check(path && KnownKey(root, path), "RegOpenKeyExW: a root and path the library reads");
    Check(options == 0, "RegOpenKeyExW: options 0");
    Check(access == KEY_READ, "RegOpenKeyExW: access KEY_READ");
    if (ShouldFail(OPEN)) {
        /* The real function reports through its return value; setting the last error as well lets
           Scan see whether the library restores the caller's. */
        SetLastError((DWORD)fail_error);
        return fail_error;
    }
    result = real_open(root, path, options, access, key);
    /* Counts successful opens alone, since a refused open has nothing to close. */
    if (result == ERROR_SUCCESS && ++keys_open > most_keys_open) most_keys_open = keys_open;
    return result;
}

static LONG WINAPI Query(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    /* These two values are read into 520-byte buffers, the others into 2048 bytes. The size is
       overwritten by each query, so one left over from an earlier read would fail the check below. */
    int maker = wcscmp(name, L"applicationdir") == 0 || wcscmp(name, L"playerVersion") == 0;
    Check(reserved == NULL, "RegQueryValueExW: reserved null");
    Check(type && data && size, "RegQueryValueExW: places for type, data and size");
    Check(size && *size == (maker ? 520u : 2048u), "RegQueryValueExW: the buffer size set afresh");
    if (ShouldFail(QUERY)) {
        /* Windows reports the size needed when the buffer is too small: 520 becomes 522 here, more
           than the caller's buffer holds. */
        if (fail_error == ERROR_MORE_DATA) *size += 2;
        return fail_error;
    }
    return real_query(key, name, reserved, type, data, size);
}

static LONG WINAPI CloseKey(HKEY key) {
    /* One close too many leaves -1, which Scan's test for 0 catches just as it catches a key left
       open. */
    --keys_open;
    return real_close_key(key);
}

static HANDLE WINAPI CreateFileWrapper(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD flags, HANDLE template_file) {
    HANDLE file;
    Check(access == 0 || access == GENERIC_READ, "CreateFileW: access 0 or GENERIC_READ");
    Check(share == FILE_SHARE_READ, "CreateFileW: FILE_SHARE_READ");
    Check(security == NULL && template_file == NULL, "CreateFileW: no security attributes, no template");
    Check(disposition == OPEN_EXISTING, "CreateFileW: OPEN_EXISTING");
    Check(flags == FILE_ATTRIBUTE_NORMAL, "CreateFileW: FILE_ATTRIBUTE_NORMAL");
    Check(path && (wcscmp(path, codec_path) == 0 || wcscmp(path, older_path) == 0 || wcscmp(path, exe_path) == 0),
          "CreateFileW: a library in the system directory, or the executable ExePath names");
    if (ShouldFail(CREATE)) {
        SetLastError((DWORD)fail_error);
        return INVALID_HANDLE_VALUE;
    }
    file = real_create_file(path, access, share, security, disposition, flags, template_file);
    if (file != INVALID_HANDLE_VALUE) ++handles_open;
    return file;
}

static DWORD WINAPI FileSize(HANDLE file, LPDWORD high) {
    Check(high != NULL, "GetFileSize: a place for the high bits");
    if (ShouldFail(FILESIZE)) {
        *high = 0;
        /* INVALID_FILE_SIZE can also be the low half of a real size, so a caller needs the last
           error to tell failure apart. */
        SetLastError((DWORD)fail_error);
        return INVALID_FILE_SIZE;
    }
    return real_file_size(file, high);
}

static BOOL WINAPI CloseHandleWrapper(HANDLE handle) {
    --handles_open;
    return real_close_handle(handle);
}

static UINT WINAPI SystemDirectory(LPWSTR buffer, UINT size) {
    Check(size == 520, "GetSystemDirectoryW: 520 units");
    /* A fail_error of 0 plays a plain failure. Other values are returned as the length over a
       buffer filled with # and no terminator, so a library that used that text would ask
       CreateFileW for a path its wrapper rejects. */
    if (ShouldFail(SYSDIR)) {
        UINT i;
        if (fail_error == 0) {
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return 0;
        }
        for (i = 0; i < size; ++i) buffer[i] = L'#';
        return (UINT)fail_error;
    }
    return real_system_directory(buffer, size);
}

/* Returns 0 and names the function when the DLL has no such import. Only the DLL's imports are
   redirected, so this program's own registry and file calls are neither checked nor counted. */
static int Patch(HMODULE dll, const char *from, const char *name, void *wrapper, void **real) {
    *real = PatchImport(dll, from, name, wrapper);
    if (!*real) printf("kzr11.dll does not import %s from %s\n", name, from);
    return *real != NULL;
}

/* ---- machines ------------------------------------------------------------ */

static const char *const codes[] = {"4E7A91C03B2F4D68A5E1C9B07F3D2A64", "C2B85E17F94A4B03961D7E2A5C08B3F1",
                                    "A91F3C6E05B84E7D8C2A6F19B4E07D35", "3D8E0B7A61C94F25B7A3E8D16C2F095B"};

/* Writes 53 units of prefix, 32 of code, the closing brace and a terminator: 87 units, within the
   200 its callers provide. */
static void EntryPath(const char *code, wchar_t *path) {
    wcscpy(path, entry_prefix);
    path += wcslen(path);
    while (*code) *path++ = (wchar_t)(unsigned char)*code++;
    wcscpy(path, L"}");
}

/* Creates the key when it is absent. A failure here is silent and shows up later as a record that
   does not match. */
static void SetValue(HKEY root, const wchar_t *path, const wchar_t *name, const wchar_t *text) {
    HKEY key;
    if (RegCreateKeyExW(root, path, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS) return;
    /* The byte count includes the terminator: "it" is stored as 3 units, 6 bytes. */
    RegSetValueExW(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

static void CompleteEntry(const char *code, const wchar_t *version) {
    wchar_t path[200];
    EntryPath(code, path);
    SetValue(HKEY_LOCAL_MACHINE, path, L"DisplayVersion", version);
    SetValue(HKEY_LOCAL_MACHINE, path, L"State", L"pro");
    SetValue(HKEY_LOCAL_MACHINE, path, L"Locale", L"it");
    SetValue(HKEY_LOCAL_MACHINE, path, L"DisplayName", L"Black Box");
}

/* Sets the length by moving the end of file, without writing contents. The handle shares nothing,
   so it must be closed before the DLL can open the file. */
static void SizedFile(const wchar_t *path, LONGLONG size) {
    LARGE_INTEGER end;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    end.QuadPart = size;
    SetFilePointerEx(file, end, NULL, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
}

/* Runs before the first case too, so that leftovers of an earlier run do not count. It removes the
   whole Ostrabel tree under both roots and Zelto.dll from the system directory, so run it where
   those hold nothing to keep. older_path is not listed, as no case creates that file. */
static void Clear(void) {
    size_t i;
    wchar_t path[200];
    for (i = 0; i < 4; ++i) {
        EntryPath(codes[i], path);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostrabel");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_paths[0]);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_paths[0]);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrabel");
    DeleteFileW(codec_path);
    DeleteFileW(exe_path);
}

/* The player by its maker's key, the codec by a library of 609280 bytes
   ("5.1" free), the tool by its key and an executable of 398336 bytes ("1.0.3"). */
static void DetectorsMachine(void) {
    /* No Uninstall entry is written, so the three products have to be found by their detectors. */
    SetValue(HKEY_LOCAL_MACHINE, key_paths[1], L"applicationdir", L"C:\\Player");
    SetValue(HKEY_LOCAL_MACHINE, key_paths[1], L"playerVersion", L"3,4,5,6");
    SizedFile(codec_path, 609280);
    SizedFile(exe_path, 398336);
    SetValue(HKEY_CURRENT_USER, tool_key, L"ExePath", exe_path);
}

/* ---- scanning ------------------------------------------------------------ */

static TLMProductVersionList *(KZR_CALL *allocate_catalogue)(void);
static int32_t(KZR_CALL *scan)(TLMProductVersionList *);
static void(KZR_CALL *release_list)(TLMProductVersionList *);

/* Pointers into `list`, valid until the next Scan releases it. The order is auto-update, player,
   codec, tool. */
static TLMProductVersionInfo *records[4];
static TLMProductVersionList *list;

/* Scans the catalogue with the given call failing; checks what every scan must
   leave: no key or handle open, never two keys at once, the last error kept. */
static void Scan(const char *name, int kind, int at, int error) {
    TLMProductVersionList *node;
    int i = 0;
    current_case = name;
    /* The previous list lives until here so that Expect could read its records. A fresh catalogue
       then keeps fields of one scan out of the next. */
    if (list) release_list(list);
    list = allocate_catalogue();
    /* Restarting the counts makes `at` number the calls of this scan alone. */
    memset(calls, 0, sizeof calls);
    fail_kind = kind;
    fail_at = at;
    fail_error = error;
    /* Set right before the scan, because the set-up calls above may change the last error
       themselves. */
    SetLastError(31337);
    Check(scan(list) == 0, "the scan returns 0");
    Check(GetLastError() == 31337, "the caller's last error is kept");
    /* Failures end with the scan, so releasing this list later meets a working platform. */
    fail_kind = -1;
    Check(keys_open == 0 && handles_open == 0, "no key or handle left open");
    Check(most_keys_open <= 1, "never two keys open at once");
    for (node = list; node && i < 4; node = node->next) records[i++] = node->info;
    Check(i == 4, "four records");
}

static void Expect(int index, int installed, const char *version, const char *state, const char *locale,
                   const wchar_t *display_name) {
    const TLMProductVersionInfo *r = records[index];
    Check(r->installed == installed, "installed");
    CheckText(r->version, version, "version");
    CheckText(r->state, state, "state");
    CheckText(r->locale, locale, "locale");
    CheckWide(r->displayName, display_name, "displayName");
}

/* Auto-update counts as installed even here, with fixed values. The player and the tool keep a
   state and a name without version or locale, and the codec has no texts at all. */
static void ExpectBare(void) {
    Expect(0, 1, "1.0", "free", "en", L"Auto Update");
    Expect(1, 0, NULL, "free", NULL, L"Zelto Player");
    Expect(2, 0, NULL, NULL, NULL, NULL);
    Expect(3, 0, NULL, "pro", NULL, L"Zelto Forge");
}

/* The order matters: the cases up to the second Clear build on the machine DetectorsMachine sets
   up, and the later ones on the two entries written after it. */
static void Cases(void) {
    Clear();
    Scan("bare machine", -1, 0, 0);
    ExpectBare();
    Check(calls[OPEN] == 9 && calls[SYSDIR] == 2 && calls[CREATE] == 2 && calls[QUERY] == 0,
          "four entry opens, four player probes, one tool probe, two library probes");

    Scan("every key open unbound", OPEN, 0, ERROR_CALL_NOT_IMPLEMENTED);
    ExpectBare();
    DetectorsMachine();
    /* The machine now has products, yet without keys the player and the tool look absent. The
       codec is not compared here, as its detector looks for a file. */
    Scan("detectors machine, every key open unbound", OPEN, 0, ERROR_CALL_NOT_IMPLEMENTED);
    Expect(1, 0, NULL, "free", NULL, L"Zelto Player");
    Expect(3, 0, NULL, "pro", NULL, L"Zelto Forge");

    Scan("detectors machine", -1, 0, 0);
    /* "3,4,5,6" comes back as its first three numbers joined by dots. */
    Expect(1, 1, "3.4.5", "free", "en", L"Zelto Player");
    Expect(2, 1, "5.1", "free", "en", L"Zelto Codec");
    Expect(3, 1, "1.0.3", "pro", "en", L"Zelto Forge");

    /* Only the first of the two queries fails, by returning 0. Zelto.dll is on disk but cannot be
       located, and the older library does not exist, so the codec stays absent. */
    Scan("system directory not reported", SYSDIR, 1, 0);
    Expect(2, 0, NULL, NULL, NULL, NULL);
    Check(calls[SYSDIR] == 2, "the older library is still looked for");
    /* A returned length of 520 equals the buffer size and leaves no room for a terminator, so it
       has to count as failure. Both queries fail, as `at` is 0. */
    Scan("system directory filling the buffer", SYSDIR, 0, 520);
    Expect(2, 0, NULL, NULL, NULL, NULL);
    Scan("system directory longer than the buffer", SYSDIR, 0, 4000);
    Expect(2, 0, NULL, NULL, NULL, NULL);

    /* Records are settled in turn: the auto-update entry (open 1), the
       player's entry (2), then its own entry (3) and the maker's key (4).
       File opens: the library's existence (1) and read (2), then the
       executable's (3, 4). */
    Scan("maker's key refused", OPEN, 4, ERROR_ACCESS_DENIED);
    Expect(1, 0, NULL, "free", NULL, L"Zelto Player");
    /* The first size read is the codec library's, the second the executable's. The tool stays
       installed and loses just its version. */
    Scan("tool's executable size unreadable", FILESIZE, 2, ERROR_ACCESS_DENIED);
    Expect(3, 1, NULL, "pro", "en", L"Zelto Forge");
    Scan("tool's executable locked", CREATE, 4, ERROR_SHARING_VIOLATION);
    Expect(3, 1, NULL, "pro", "en", L"Zelto Forge");
    /* Unlike the tool, whose key has already proved it installed, the codec counts as absent when
       its library cannot be read. */
    Scan("codec library locked", CREATE, 2, ERROR_SHARING_VIOLATION);
    Expect(2, 0, NULL, NULL, NULL, NULL);
    /* With no Uninstall entry to read, the first queries are the maker's key's: applicationdir
       (1), then playerVersion (2). */
    Scan("playerVersion too large", QUERY, 2, ERROR_MORE_DATA);
    Expect(1, 1, NULL, "free", "en", L"Zelto Player");

    Clear();
    CompleteEntry(codes[0], L"9.9");
    CompleteEntry(codes[2], L"8.8");
    /* The refused entry leaves the auto-update record at its bare values, though 9.9 is stored;
       the codec's own entry is still read. */
    Scan("auto-update entry refused", OPEN, 1, ERROR_ACCESS_DENIED);
    Expect(0, 1, "1.0", "free", "en", L"Auto Update");
    Expect(2, 1, "8.8", "pro", "it", L"Black Box");
    /* An entry takes four queries: the auto-update's are 1 to 4 and the codec's start at 5, so 7
       is its Locale. The version and state read before it stay, while installed is 0 and locale
       and name are null. */
    Scan("codec entry's Locale unbound", QUERY, 7, ERROR_CALL_NOT_IMPLEMENTED);
    Expect(0, 1, "9.9", "pro", "it", L"Black Box");
    Expect(2, 0, "8.8", "pro", NULL, NULL);
    Check(calls[SYSDIR] == 0, "an entry that opened runs no detector");
    Clear();
}

int main(void) {
    HMODULE dll = LoadLibraryW(L"kzr11.dll");
    int patched;
    if (!dll) {
        printf("cannot load kzr11.dll (error %lu)\n", GetLastError());
        return 1;
    }
    /* Through void *, as GetProcAddress's own type says nothing of the function's. */
    allocate_catalogue = (TLMProductVersionList * (KZR_CALL *)(void))(void *)GetProcAddress(dll, "kzrAllocateListOfAllZeltoProducts");
    scan = (int32_t(KZR_CALL *)(TLMProductVersionList *))(void *)GetProcAddress(dll, "kzrGetInstalledProductVersions");
    release_list = (void(KZR_CALL *)(TLMProductVersionList *))(void *)GetProcAddress(dll, "kzrDeallocateTLMProductVersionList");
    if (!allocate_catalogue || !scan || !release_list) {
        printf("kzr11.dll lacks an export\n");
        return 1;
    }
    /* Joined with & and not &&, so each Patch runs and every missing import is printed in one go. */
    patched = Patch(dll, "advapi32.dll", "RegOpenKeyExW", (void *)OpenKey, (void **)&real_open) &
              Patch(dll, "advapi32.dll", "RegQueryValueExW", (void *)Query, (void **)&real_query) &
              Patch(dll, "advapi32.dll", "RegCloseKey", (void *)CloseKey, (void **)&real_close_key) &
              Patch(dll, "kernel32.dll", "CreateFileW", (void *)CreateFileWrapper, (void **)&real_create_file) &
              Patch(dll, "kernel32.dll", "GetFileSize", (void *)FileSize, (void **)&real_file_size) &
              Patch(dll, "kernel32.dll", "CloseHandle", (void *)CloseHandleWrapper, (void **)&real_close_handle) &
              Patch(dll, "kernel32.dll", "GetSystemDirectoryW", (void *)SystemDirectory,
                    (void **)&real_system_directory);
    if (!patched) return 1;
    /* Cases needs these paths first: CreateFileWrapper compares against them, and the set-up
       creates two of the files. */
    GetSystemDirectoryW(codec_path, MAX_PATH);
    /* Copies the bare directory before a file name is appended to either path. */
    wcscpy(older_path, codec_path);
    wcscat(codec_path, L"\\Zelto.dll");
    wcscat(older_path, L"\\Zeltoc32.dll");
    GetTempPathW(MAX_PATH, exe_path);
    wcscat(exe_path, L"BlackBoxForge.exe");
    Cases();
    /* Scan releases the list of the scan before it, so the last one is left to main. */
    if (list) release_list(list);
    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures ? 1 : 0;
}
