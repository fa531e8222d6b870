// The store's pending purchases are read back from the data folder at
// start, where anything may have replaced the file: any bytes give a list
// of entries each with a payment identity (or none), never a crash, an
// over-read or a runaway allocation.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/zor_market_implement_ios.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

const std::string& folder() { return fuzz_folder("store"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = folder() + "/store_sandbox_pending.json";
    fuzz_write_file(file, data, size);
    zor_market_implement_ios store(folder(), folder(), "sandbox");
    if (store.is_valid() != 1) std::abort();
    if (store.pending().size() > size) std::abort();
    for (const zor_market_transaction& t : store.pending())
        if (t.payment_identity.empty() || t.payment_identity.size() > size) std::abort();
    return 0;
}
