// A small "kvo" writer for fixtures: tables of strings, numbers and booleans
// encoded the way the engine's reader expects (each multi-byte field carries
// only its non-zero bytes, marked in a mask).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vtest {

// Entries are encoded in the order they were added. bytes() can be called any number of times
// because it only reads the recorded entries.
class kvo_table {
public:
    kvo_table& num(const std::string& key, float v) {
        mentries.push_back({key, kind_float, v, false});
        return *this;
    }
    kvo_table& integer(const std::string& key, int32_t v) {
        // The exact integer goes into mints, keyed by its entry index, and bytes() writes that
        // value. The float copy is only a placeholder in the entry.
        mentries.push_back({key, kind_int, float(v), false});
        mints.push_back({mentries.size() - 1, v});
        return *this;
    }
    kvo_table& boolean(const std::string& key, bool v) {
        mentries.push_back({key, kind_bool, 0, v});
        return *this;
    }
    // The whole file: magic "kvo\0" and the table.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = {'k', 'v', 'o', 0};
        // Each masked field starts with a byte whose high nibble is the tag given here. The entry
        // count uses 14, key lengths 12, integers 6 and floats 10.
        masked(out, uint32_t(mentries.size()), 4, 14 << 4);
        for (size_t i = 0; i < mentries.size(); ++i) {
            const entry& e = mentries[i];
            masked(out, uint32_t(e.key.size()), 4, 12 << 4);
            out.insert(out.end(), e.key.begin(), e.key.end());
            if (e.kind == kind_bool) {
                // A boolean is a single byte: high nibble 1 and the value in bit 0, with no mask
                // or value bytes.
                out.push_back(uint8_t((1 << 4) | (e.flag ? 1 : 0)));
            } else if (e.kind == kind_int) {
                int32_t v = 0;
                for (const auto& iv : mints)
                    if (iv.first == i) v = iv.second;
                masked(out, uint32_t(v), 4, 6 << 4);
            } else {
                uint32_t bits;
                // The float's raw bit pattern is written. For example, 1.0f has bits 0x3F800000,
                // which encode as 0xAC, 0x80, 0x3F.
                std::memcpy(&bits, &e.value, 4);
                masked(out, bits, 4, 10 << 4);
            }
        }
        return out;
    }

private:
    enum { kind_float, kind_int, kind_bool };
    struct entry {
        std::string key;
        int kind;
        float value;
        bool flag;
    };
    static void masked(std::vector<uint8_t>& out, uint32_t v, int n, uint8_t high) {
        uint8_t mask = 0;
        for (int i = 0; i < n; ++i)
            if ((v >> (8 * i)) & 0xFF) mask |= uint8_t(1u << i);
        out.push_back(uint8_t(high | mask));
        for (int i = 0; i < n; ++i)
            if (mask & (1u << i)) out.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<entry> mentries;
    std::vector<std::pair<size_t, int32_t>> mints;
};

}  // namespace vtest
