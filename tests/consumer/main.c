/*
 * Scans the whole catalogue from plain C, then prints the number of records and what was found for
 * auto-update; the exit code is 1 if the list cannot be allocated or the scan fails.
 */
#include <stdio.h>

#include "kzr11.h"

int main(void) {
    TLMProductVersionList *list = kzrAllocateListOfAllZeltoProducts();
    const TLMProductVersionInfo *autoUpdate;
    int records = 0;
    if (!list) return 1;
    if (kzrGetInstalledProductVersions(list) != 0) return 1;
    for (const TLMProductVersionList *node = list; node && node->info; node = node->next) ++records;
    autoUpdate = kzrGetTLMProductVersion("4E7A91C03B2F4D68A5E1C9B07F3D2A64", list);
    /* A record that was not found prints installed=-1, and a null version prints as "-", since %s
       must not be given a null pointer. */
    printf("records=%d auto-update installed=%d version=%s\n", records, autoUpdate ? autoUpdate->installed : -1,
           autoUpdate && autoUpdate->version ? autoUpdate->version : "-");
    kzrDeallocateTLMProductVersionList(list);
    return 0;
}
