// The key store's item files are read back from the user's data folder,
// where anything may have replaced them: any bytes in an item file give
// "absent" or a value of 1 to 256 bytes, never a crash or an over-read.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"
#include "shell/zor_kchain_implement_ios.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

const std::string& folder() { return fuzz_folder("kchain"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zor_kchain_implement_ios store("fuzz", folder(), false);
    static const char* const keys[] = {"k", "token", "a-key-of-thirty-two-characters!!"};
    if (size < 1) return 0;
    // The folder is made (and kept private) by the store itself, once.
    static const bool ready = [] {
        const zor_buffer seed("x", 1);
        for (const char* k : keys)
            if (store.set(zorcstringref(k), &seed) != 0) std::abort();
        return true;
    }();
    (void)ready;
    const std::string key = keys[data[0] % 3];
    const std::string path = store.item_path(key);
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
    if (fd < 0) std::abort();
    if (size > 1 && ::write(fd, data + 1, size - 1) != ssize_t(size - 1)) std::abort();
    ::close(fd);
    zor_buffer out;
    if (store.get(zorcstringref(key.c_str()), out) == 0) {
        if (out.get_size() < 1 || out.get_size() > zor_kchain_implement_ios::max_value_bytes) std::abort();
    }
    return 0;
}
