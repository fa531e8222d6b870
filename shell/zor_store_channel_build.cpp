/*
 * Supplies the channel's build values: each macro falls back to a default when the build leaves it
 * undefined, and the struct is built once into a function-local static that every caller shares.
 */
#include "shell/zor_store_channel_build.h"

#ifndef VANTREL_CHANNEL_APP_ID
#define VANTREL_CHANNEL_APP_ID 0
#endif
#ifndef VANTREL_CHANNEL_APP_KEY
#define VANTREL_CHANNEL_APP_KEY ""
#endif
#ifndef VANTREL_CHANNEL_PUBLIC_KEY
#define VANTREL_CHANNEL_PUBLIC_KEY ""
#endif
#ifndef VANTREL_CHANNEL_MIN_VERSION
#define VANTREL_CHANNEL_MIN_VERSION 1
#endif

const zor_store_channel_build& zor_store_channel_build_values() {
    static const zor_store_channel_build values{int64_t(VANTREL_CHANNEL_APP_ID), VANTREL_CHANNEL_APP_KEY,
                                                VANTREL_CHANNEL_PUBLIC_KEY, uint32_t(VANTREL_CHANNEL_MIN_VERSION)};
    return values;
}
