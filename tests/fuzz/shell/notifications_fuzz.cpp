// Scheduled notifications are read back from the data folder at start: any
// bytes in notifications.json give a list (possibly empty) and a badge,
// never a crash, an over-read or a runaway allocation.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/zor_array.h"
#include "engine/core/zor_notify_message.h"
#include "shell/zor_notify_implement_ios.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

const std::string& folder() { return fuzz_folder("notify"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = folder() + "/notifications.json";
    fuzz_write_file(file, data, size);
    zor_notify_implement_ios notify(folder(), false);
    zor_array<zor_notify_native_message> list;
    if (notify.native_list(list) != 0) std::abort();
    if (size_t(list.get_count()) > size) std::abort();
    for (int i = 0; i < list.get_count(); ++i)
        if (size_t(list[i].body.get_length()) > size || size_t(list[i].key.get_length()) > size) std::abort();
    (void)notify.get_badge_number();
    (void)notify.poll(0);
    return 0;
}
