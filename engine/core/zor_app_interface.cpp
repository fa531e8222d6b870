/*
 * The default config lookup ignores the key and returns an empty string.
 */
#include "engine/core/zor_app_interface.h"

#include "engine/core/zorcstring.h"

zorcstring zor_app_interface::get_config(const zorcstringref& key) {
    (void)key;
    return zorcstring();
}
