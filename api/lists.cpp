/*
 * Builds, searches and frees singly linked lists whose head node is itself the first place for a
 * record. An append fills the head while its record is null and after that adds a node at the
 * tail, so only an empty list has a head without a record. Each export saves the thread's
 * last-error value before it passes the work to a helper.
 */
#include <cstring>

#include "api/catalogue.h"
#include "api/records.h"
#include "support/alloc.h"
#include "support/last_error.h"

namespace kzr {
namespace {

TLMProductVersionList* CreateList() {
    auto* node = AllocateArray<TLMProductVersionList>(1);
    if (node) *node = TLMProductVersionList{};
    return node;
}

void ReleaseList(TLMProductVersionList* list) {
    while (list) {
        // The link is read before the node is freed, since the node's memory must not be touched
        // afterwards.
        TLMProductVersionList* next = list->next;
        ReleaseRecord(list->info);
        Release(list);
        list = next;
    }
}

// False when no node could be allocated; the record then stays the caller's.
bool AppendRecord(TLMProductVersionInfo* record, TLMProductVersionList* list) {
    if (!list->info) {
        list->info = record;
        return true;
    }
    TLMProductVersionList* last = list;
    while (last->next) last = last->next;
    // The new node is linked in only once it holds the record, so a failed allocation leaves the
    // chain as it was.
    TLMProductVersionList* node = CreateList();
    if (!node) return false;
    node->info = record;
    last->next = node;
    return true;
}

void AddCode(const char* code, TLMProductVersionList* list) {
    if (!code || !list) return;
    TLMProductVersionInfo* record = CreateRecord(code);
    // A record that got no node has no owner, so it is freed here; otherwise it would leak.
    if (record && !AppendRecord(record, list)) ReleaseRecord(record);
}

TLMProductVersionInfo* FindRecord(const char* code, TLMProductVersionList* list) {
    if (!code) return nullptr;
    for (; list; list = list->next) {
        // No null check on guid is needed: CreateRecord returns no record at all when the code
        // cannot be copied.
        if (list->info && std::strcmp(list->info->guid, code) == 0) return list->info;
    }
    return nullptr;
}

TLMProductVersionList* CreateCatalogueList() {
    TLMProductVersionList* list = CreateList();
    if (!list) return nullptr;
    for (const char* code : CatalogueCodes) AddCode(code, list);
    return list;
}

}  // namespace
}  // namespace kzr

extern "C" {

TLMProductVersionList* KZR_CALL kzrAllocateTLMProductVersionList(void) {
    kzr::LastErrorGuard keep;
    return kzr::CreateList();
}

void KZR_CALL kzrDeallocateTLMProductVersionList(TLMProductVersionList* list) {
    kzr::LastErrorGuard keep;
    kzr::ReleaseList(list);
}

void KZR_CALL kzrAddGuidToTLMProductVersionList(const char* code, TLMProductVersionList* list) {
    kzr::LastErrorGuard keep;
    kzr::AddCode(code, list);
}

void KZR_CALL kzrAddProductVersionInfoToTLMProductVersionList(TLMProductVersionInfo* record,
                                                              TLMProductVersionList* list) {
    kzr::LastErrorGuard keep;
    if (record && list) kzr::AppendRecord(record, list);
}

TLMProductVersionInfo* KZR_CALL kzrGetTLMProductVersion(const char* code, TLMProductVersionList* list) {
    kzr::LastErrorGuard keep;
    return kzr::FindRecord(code, list);
}

TLMProductVersionList* KZR_CALL kzrAllocateListOfAllZeltoProducts(void) {
    kzr::LastErrorGuard keep;
    return kzr::CreateCatalogueList();
}

}  // extern "C"
