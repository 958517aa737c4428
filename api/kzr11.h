/*
 * kzr11.h - which products of the Zelto family are installed on this computer.
 *
 * kzr11.dll is a 32-bit Windows library. Every function below uses the cdecl
 * calling convention and is exported under its undecorated name. No function
 * raises an exception, writes a message or changes the thread's last-error
 * value; a failure shows only as a null result, a call that changes nothing,
 * or a record whose `installed` is 0.
 *
 * Ownership, in one rule: every record, list node and text reachable from
 * these structures is allocated and released by the library. Callers read the
 * fields directly but never free or store into them; texts passed in are
 * copied, never adopted.
 *
 * Threads: the library holds no state and takes no lock. Calls on different
 * lists and records may run concurrently; the caller serialises all calls that
 * touch one list or record, the scan included.
 */
#ifndef KZR11_H
#define KZR11_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_MSC_VER) || defined(__MINGW32__) || defined(__CYGWIN__)
#define KZR_CALL __cdecl
#else
#define KZR_CALL
#endif

/* One product and what the scan found out about it. */
typedef struct TLMProductVersionInfo {
    /* The product code the record was created for; never null. Usually 32
       uppercase hexadecimal digits, but kept exactly as it was passed. */
    char *guid;
    /* 1 when the last scan found the product installed, 0 otherwise. */
    uint8_t installed;
    /* Edition or state word ("free", "pro", "adware"), or null. */
    char *state;
    /* Dotted version text ("5.1.1"), or null. */
    char *version;
    /* Language ("en"), or null. */
    char *locale;
    /* Display name as zero-terminated UTF-16, or null. */
    wchar_t *displayName;
} TLMProductVersionInfo;

/* One node of a singly linked list of records; the head node is the list.
   Only the head of an empty list has a null `info`. */
typedef struct TLMProductVersionList {
    TLMProductVersionInfo *info;
    struct TLMProductVersionList *next;
} TLMProductVersionList;

/* Scans the list from its head and fills every record in place, stopping at
   the first node without a record. Returns 1 for a null list, 0 otherwise;
   a product that is not installed is not an error. */
int32_t KZR_CALL kzrGetInstalledProductVersions(TLMProductVersionList *list);

/* Creates a record holding a copy of `code`, with `installed` 0 and every other
   text null. Null when memory runs out or `code` is null. Release it with
   kzrDeallocateTLMProductVersionInfo, or hand it to a list, which then owns it. */
TLMProductVersionInfo *KZR_CALL kzrAllocateTLMProductVersionInfo(const char *code);

/* Releases a record that belongs to no list, with all its texts. Null is ignored. */
void KZR_CALL kzrDeallocateTLMProductVersionInfo(TLMProductVersionInfo *record);

/* Replace the record's locale or state with a copy of `text`; the old text is
   released. A null text or record, or a copy that cannot be made, leaves the
   record as it was. `text` stays the caller's. */
void KZR_CALL kzrSetProductLocale(TLMProductVersionInfo *record, const char *text);
void KZR_CALL kzrSetProductState(TLMProductVersionInfo *record, const char *text);

/* Creates an empty list (a head node with null `info` and `next`), or null when
   memory runs out. Release it with kzrDeallocateTLMProductVersionList. */
TLMProductVersionList *KZR_CALL kzrAllocateTLMProductVersionList(void);

/* Releases every node of the list and every record in it. Null is ignored. */
void KZR_CALL kzrDeallocateTLMProductVersionList(TLMProductVersionList *list);

/* Appends a new record for a copy of `code`. When memory runs out the list
   stays as it was. A null code or list is ignored. */
void KZR_CALL kzrAddGuidToTLMProductVersionList(const char *code, TLMProductVersionList *list);

/* Appends `record`, which must come from kzrAllocateTLMProductVersionInfo and
   be in no list; once added, the list owns it. If no node can be allocated the
   record is not added and stays the caller's. Null arguments are ignored. */
void KZR_CALL kzrAddProductVersionInfoToTLMProductVersionList(TLMProductVersionInfo *record,
                                                              TLMProductVersionList *list);

/* The first record whose code equals `code` byte for byte (case-sensitive), or
   null. The record still belongs to the list. */
TLMProductVersionInfo *KZR_CALL kzrGetTLMProductVersion(const char *code, TLMProductVersionList *list);

/* Creates a list holding one fresh record for each of the four known products:
   the auto-update component, the media player, the codec and the tool, in that
   order. Null when not even the list can be allocated; a product whose record
   cannot be allocated is missing from the list. */
TLMProductVersionList *KZR_CALL kzrAllocateListOfAllZeltoProducts(void);

/* Callers read these structures directly, so their 32-bit layout is fixed. */
#define KZR_LAYOUT_CHECK(name, condition) typedef char kzr_layout_##name[(condition) ? 1 : -1]
KZR_LAYOUT_CHECK(pointers_are_32_bit, sizeof(void *) == 4);
KZR_LAYOUT_CHECK(wchar_is_utf16_unit, sizeof(wchar_t) == 2);
KZR_LAYOUT_CHECK(info_guid, offsetof(TLMProductVersionInfo, guid) == 0);
KZR_LAYOUT_CHECK(info_installed, offsetof(TLMProductVersionInfo, installed) == 4);
KZR_LAYOUT_CHECK(info_state, offsetof(TLMProductVersionInfo, state) == 8);
KZR_LAYOUT_CHECK(info_version, offsetof(TLMProductVersionInfo, version) == 12);
KZR_LAYOUT_CHECK(info_locale, offsetof(TLMProductVersionInfo, locale) == 16);
KZR_LAYOUT_CHECK(info_display_name, offsetof(TLMProductVersionInfo, displayName) == 20);
KZR_LAYOUT_CHECK(info_size, sizeof(TLMProductVersionInfo) == 24);
KZR_LAYOUT_CHECK(list_info, offsetof(TLMProductVersionList, info) == 0);
KZR_LAYOUT_CHECK(list_next, offsetof(TLMProductVersionList, next) == 4);
KZR_LAYOUT_CHECK(list_size, sizeof(TLMProductVersionList) == 8);
#undef KZR_LAYOUT_CHECK

#ifdef __cplusplus
}
#endif

#endif /* KZR11_H */
