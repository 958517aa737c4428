/*
 * Walks a loaded module's PE headers to its import descriptors, finds a function by name and
 * overwrites its slot in the import address table. PatchImport does the search, using At to turn
 * offsets from the module base into pointers, and Swap makes the slot writable for the one store
 * and returns the old pointer. Passing that pointer back in a second call undoes the patch.
 */
#include "import_patch.h"

#include <string.h>

static const void *At(HMODULE module, DWORD rva) { return (const BYTE *)module + rva; }

/* Also gives NULL when the page cannot be made writable, in which case the slot is unchanged. */
static void *Swap(void **entry, void *replacement) {
    DWORD protection;
    void *previous = *entry;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection)) return NULL;
    *entry = replacement;
    VirtualProtect(entry, sizeof *entry, protection, &protection);
    return previous;
}

void *PatchImport(HMODULE module, const char *dll, const char *function, void *replacement) {
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)module;
    const IMAGE_NT_HEADERS *nt;
    const IMAGE_DATA_DIRECTORY *directory;
    const IMAGE_IMPORT_DESCRIPTOR *import;
    if (!module || dos->e_magic != IMAGE_DOS_SIGNATURE) return NULL;
    nt = (const IMAGE_NT_HEADERS *)At(module, (DWORD)dos->e_lfanew);
    directory = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory->VirtualAddress == 0) return NULL;
    for (import = (const IMAGE_IMPORT_DESCRIPTOR *)At(module, directory->VirtualAddress); import->Name; ++import) {
        const IMAGE_THUNK_DATA *names;
        void **entries;
        /* Without the lookup table there are no names left to compare, because the loader has
           overwritten the other table with addresses. */
        if (_stricmp((const char *)At(module, import->Name), dll) != 0 || !import->OriginalFirstThunk) continue;
        names = (const IMAGE_THUNK_DATA *)At(module, import->OriginalFirstThunk);
        entries = (void **)At(module, import->FirstThunk);
        /* The two tables run in parallel: name number 3 belongs to address slot number 3, so both
           pointers advance together. */
        for (; names->u1.AddressOfData; ++names, ++entries) {
            const IMAGE_IMPORT_BY_NAME *byName;
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            byName = (const IMAGE_IMPORT_BY_NAME *)At(module, (DWORD)names->u1.AddressOfData);
            if (strcmp((const char *)byName->Name, function) == 0) return Swap(entries, replacement);
        }
    }
    return NULL;
}
