/* Redirecting one module's imported functions: the entry for a function in the
 * module's import address table is pointed at a replacement, so every call the
 * module makes to it goes there instead. kzrscan's trace and the black-box
 * client use it on a loaded kzr11.dll; the DLL itself knows nothing of it. */
#ifndef KZR_IMPORT_PATCH_H
#define KZR_IMPORT_PATCH_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Points `module`'s import of `function` from `dll` (matched without regard
   to case) at `replacement`. Returns the address the entry held before (the
   real function, for the replacement to call and for undoing the patch), or
   NULL when the module does not import that function by name. */
void *PatchImport(HMODULE module, const char *dll, const char *function, void *replacement);

#ifdef __cplusplus
}
#endif

#endif
