// Property target for the virtual path checker: whatever the input, an
// accepted path holds no ".", "..", NUL or backslash component, starts with
// one of the roots, and normalising it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/zor_file_path.h"

namespace {

bool starts_with_root(const std::string& p) {
    for (const char* root : zor_file_root_names) {
        const std::string prefix = std::string("/") + root + "/";
        if (p.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

void check(const std::string& out, bool allow_top) {
    if (out == "/") {
        if (!allow_top) std::abort();
        return;
    }
    if (!starts_with_root(out)) std::abort();
    if (out.find('\0') != std::string::npos || out.find('\\') != std::string::npos) std::abort();
    if (out.find("//") != std::string::npos) std::abort();
    size_t start = 1;
    while (start < out.size()) {
        size_t end = out.find('/', start);
        if (end == std::string::npos) end = out.size();
        const std::string part = out.substr(start, end - start);
        if (part == "." || part == "..") std::abort();
        start = end + 1;
    }
    std::string again;
    if (!zor_file_normalize(out.data(), out.size(), again, allow_top) || again != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    for (bool allow_top : {false, true}) {
        std::string out = "untouched";
        if (zor_file_normalize(text, size, out, allow_top)) check(out, allow_top);
        else if (out != "untouched") std::abort();
    }
    return 0;
}
