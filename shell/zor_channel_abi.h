/* The interface between the store channel's static part (zor_store_channel)
 * and its dynamic library, which is downloaded signed and loaded only after
 * its signature was checked. Plain C, so the library may be built by any
 * compiler. The library exports one function, zor_channel_entry, answering
 * its table of operations; the static part hands it a table of callbacks.
 * Every call and callback happens on the main thread. */
#ifndef ZOR_CHANNEL_ABI_H
#define ZOR_CHANNEL_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZOR_CHANNEL_ABI_VERSION 1

typedef struct zor_channel_host {
    void* context;
    /* The channel's login succeeded; the static part answers through the
     * library's confirm_login with the same ticket once the platform's
     * account exchange has an outcome. */
    void (*login_success)(void* context, const char* token, uint64_t ticket);
    void (*logged_off)(void* context);
    void (*payment_result)(void* context, int32_t code);
    void (*user_center_shown)(void* context);
    void (*user_center_closed)(void* context);
} zor_channel_host;

typedef struct zor_channel_api {
    int32_t abi_version; /* ZOR_CHANNEL_ABI_VERSION */
    /* 0 on success. The host table lives as long as the process. */
    int32_t (*setup)(const zor_channel_host* host, int64_t app_id, const char* app_key);
    void (*login)(void);
    void (*logout)(void);
    void (*show_user_center)(void);
    void (*pay)(int32_t amount, const char* bill_no, const char* title, const char* role_id, int32_t zone_id);
    void (*handle_payment_return)(const char* url);
    void (*confirm_login)(uint64_t ticket, int32_t accepted);
} zor_channel_api;

typedef const zor_channel_api* (*zor_channel_entry_fn)(void);
#define ZOR_CHANNEL_ENTRY "zor_channel_entry"

#ifdef __cplusplus
}
#endif

#endif
