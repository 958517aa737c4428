/* A caller built with the MSVC ABI (clang's i686-pc-windows-msvc target, linked
   by lld-link against kzr11.lib) and no C runtime at all: it declares the three
   kernel32 functions it needs and has an entry point of its own. */
#include "kzr11.h"

__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

static int Same(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static void Say(const char *text) {
    unsigned long length = 0, written = 0;
    while (text[length]) ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

void __cdecl Start(void) {
    TLMProductVersionList *list = kzrAllocateListOfAllZeltoProducts();
    const TLMProductVersionList *node;
    const TLMProductVersionInfo *autoUpdate;
    int records = 0, ok;
    if (!list || kzrGetInstalledProductVersions(list) != 0) ExitProcess(1);
    for (node = list; node && node->info; node = node->next) ++records;
    autoUpdate = kzrGetTLMProductVersion("4E7A91C03B2F4D68A5E1C9B07F3D2A64", list);
    ok = records == 4 && autoUpdate == list->info && autoUpdate->installed == 1 && Same(autoUpdate->version, "1.0") &&
         autoUpdate->displayName && autoUpdate->displayName[0] == L'A' && list->next->info->installed == 0;
    Say(ok ? "records=4 auto-update installed=1 version=1.0\n" : "unexpected records\n");
    kzrDeallocateTLMProductVersionList(list);
    ExitProcess(ok ? 0 : 1);
}
