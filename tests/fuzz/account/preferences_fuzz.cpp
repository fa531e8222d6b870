// The clients' preferences file is read back from the data folder, where
// anything may have replaced it: any bytes give a store of values (empty
// when the file is damaged, which is then kept aside), never a crash, an
// over-read or a runaway allocation; a value set afterwards reads back.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/zor_service_log.h"
#include "platform/zor_prefs.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

const std::string& folder() { return fuzz_folder("prefs"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        acct_log_set_sink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string file = folder() + "/preferences.json";
    fuzz_write_file(file, data, size);
    acct_prefs prefs(file);
    // The keys the clients read at start.
    for (const char* key : {"launch_pause_time_diff", "a", ""}) {
        const nlohmann::json v = prefs.get(key);
        (void)prefs.get_string(key);
        if (v.is_string() && v.get_ref<const std::string&>().size() > size) std::abort();
    }
    if (!prefs.set("fuzz", 3)) std::abort();
    if (prefs.get("fuzz") != nlohmann::json(3)) std::abort();
    acct_prefs again(file);
    if (again.get("fuzz") != nlohmann::json(3)) std::abort();
    return 0;
}
