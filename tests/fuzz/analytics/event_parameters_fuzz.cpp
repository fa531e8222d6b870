// A custom event's parameters as a script hands them over (any bytes), and
// the machine-key check of the service's answer: neither may crash, and
// parameters that pass come back out as JSON text the reports can carry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/tellum/tellum.h"
#include "services/tellum/tl_device_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    tellum::dict params;
    if (tellum::parse_parameters(text, size, params)) {
        if (!params.is_object()) __builtin_trap();
        try {
            (void)params.dump(2);
        } catch (const nlohmann::json::exception&) {
            // Text that is not UTF-8: the report is not built.
        }
    }
    (void)tl_is_word_text(std::string(text, size));
    return 0;
}
