/* The public header must compile as plain C. */
#include "kzr11.h"

int kzr_header_compiles_as_c(void) {
    TLMProductVersionList node = {0, 0};
    TLMProductVersionInfo *(KZR_CALL * find)(const char *, TLMProductVersionList *) = 0;
    (void)find;
    return node.info == 0 && (int)sizeof(TLMProductVersionInfo) == 24;
}
