// "kvo" reader fuzz target: any bytes give 0, -1, -2 or -3 without a crash,
// an over-read or a runaway allocation, and a value read is whole.
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_data.h"
#include "engine/core/zor_memorystream.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Visits every value; answers how many there are.
long walk(const zor_data& v, int depth) {
    if (depth > ZOR_KVO_MAX_DEPTH + 1) std::abort();
    long n = 1;
    (void)v.hash();
    (void)v.to_int();
    (void)v.to_float();
    if (const zor_data_table* t = v.get_table()) {
        int count = 0;
        for (const zor_data_table_node* node = t->get_first(); node; node = node->next) {
            // Float keys compare as floats, so a NaN key is stored but never found.
            if (!t->contains(node->key) && node->key.equals(node->key)) std::abort();
            n += walk(node->key, depth + 1) + walk(node->value, depth + 1);
            ++count;
        }
        if (count != t->get_count()) std::abort();
    } else if (const zor_data_array* a = v.get_array()) {
        for (int i = 0; i < a->get_count(); ++i) n += walk(a->get(i), depth + 1);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zor_buffer buffer(data, int32_t(size), ZOR_BUFFER_REFX);
    zor_memorystream stream(buffer);
    zor_data value;
    const int rc = zor_data::read_kvo(value, &stream);
    if (rc != 0 && rc != -1 && rc != -2 && rc != -3) std::abort();
    if (rc != 0 && !value.is_nil()) std::abort();  // a failed read leaves the value alone
    if (rc == 0 && walk(value, 0) > long(size) * 2 + 2) std::abort();
    if (stream.get_position() > int(size)) std::abort();
    return 0;
}
