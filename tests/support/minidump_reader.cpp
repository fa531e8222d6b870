/*
 * Parses a minidump held in memory into a minidump record. cursor bounds-checks every
 * little-endian field read, and read_minidump walks the stream directory. It fills system
 * information, exception details, threads with their stack bytes and contexts, modules with names
 * and build ids, and key/value parameters. Stream types it does not handle are skipped. The first
 * malformed field stops parsing with a message; out is reset at the start and keeps whatever was
 * filled before the failure.
 */
#include "minidump_reader.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace vtest {
namespace {

constexpr uint32_t k_signature = 0x504D444Du;  // "MDMP"
constexpr uint32_t k_thread_list = 3, k_module_list = 4, k_exception = 6, k_system_info = 7;
constexpr uint32_t k_parameters = 0x56540001u;
// Only contexts of exactly this size are accepted. The program counter and stack pointer are read
// from the two offsets below within the context.
constexpr uint32_t k_amd64_context = 1232;
constexpr uint32_t k_rsp_at = 152, k_rip_at = 248;

class cursor {
public:
    explicit cursor(const std::string& b) : bytes(b) {}
    // Comparing n with the bytes left after at, instead of computing at + n, keeps the check free
    // of overflow.
    bool has(uint64_t at, uint64_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    template <typename T>
    bool get(uint64_t at, T* v) const {
        if (!has(at, sizeof(T))) return false;
        std::memcpy(v, bytes.data() + at, sizeof(T));
        return true;
    }
    const std::string& bytes;
};

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

bool read_string16(const cursor& c, uint32_t rva, std::string* out) {
    uint32_t len = 0;
    // The length counts bytes and must be even. For example, len 6 holds three UTF-16 units at rva
    // + 4.
    if (!c.get(rva, &len) || len % 2 || !c.has(uint64_t(rva) + 4, len)) return false;
    out->clear();
    for (uint32_t i = 0; i < len; i += 2) {
        uint16_t unit = 0;
        c.get(uint64_t(rva) + 4 + i, &unit);
        // Units below 0x100 become one char each, and any other unit becomes '?'.
        out->push_back(unit < 0x100 ? char(unit) : '?');
    }
    return true;
}

bool read_context(const cursor& c, uint32_t size, uint32_t rva, uint64_t* pc, uint64_t* sp) {
    if (size != k_amd64_context || !c.has(rva, size)) return false;
    return c.get(uint64_t(rva) + k_rip_at, pc) && c.get(uint64_t(rva) + k_rsp_at, sp);
}

}  // namespace

const minidump_module* minidump::module_at(uint64_t address) const {
    for (const minidump_module& m : modules)
        if (address >= m.base && address - m.base < m.size) return &m;
    return nullptr;
}

bool read_minidump(const std::string& bytes, minidump* out, std::string* error) {
    *out = minidump();
    cursor c(bytes);
    uint32_t signature = 0, version = 0, count = 0, dir = 0;
    if (!c.get(0, &signature) || signature != k_signature) return fail(error, "no minidump signature");
    // Only the low 16 bits of the version field are compared.
    if (!c.get(4, &version) || (version & 0xffff) != 0xA793) return fail(error, "unknown version");
    // Each directory entry is 12 bytes (type, size, rva). The whole table is bounds-checked here,
    // so the unchecked reads in the loop cannot fail.
    if (!c.get(8, &count) || !c.get(12, &dir) || !c.has(dir, uint64_t(count) * 12)) return fail(error, "bad directory");
    c.get(20, &out->time_stamp);
    out->stream_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0, size = 0, rva = 0;
        // For example, entry i = 2 starts at dir + 24.
        c.get(uint64_t(dir) + 12 * i, &type);
        c.get(uint64_t(dir) + 12 * i + 4, &size);
        c.get(uint64_t(dir) + 12 * i + 8, &rva);
        if (!c.has(rva, size)) return fail(error, "stream outside the file");
        if (type == k_system_info) {
            uint32_t csd = 0;
            if (size < 56) return fail(error, "short system information");
            c.get(rva, &out->cpu_architecture);
            c.get(uint64_t(rva) + 20, &out->platform_id);
            c.get(uint64_t(rva) + 24, &csd);
            if (csd && !read_string16(c, csd, &out->os_description)) return fail(error, "bad system description");
        } else if (type == k_exception) {
            uint32_t ctx_size = 0, ctx_rva = 0;
            if (size < 168) return fail(error, "short exception stream");
            out->has_exception = true;
            c.get(rva, &out->exception_thread);
            c.get(uint64_t(rva) + 8, &out->exception_code);
            c.get(uint64_t(rva) + 12, &out->exception_flags);
            c.get(uint64_t(rva) + 24, &out->exception_address);
            c.get(uint64_t(rva) + 160, &ctx_size);
            c.get(uint64_t(rva) + 164, &ctx_rva);
            if (!read_context(c, ctx_size, ctx_rva, &out->crash_pc, &out->crash_sp))
                return fail(error, "bad exception context");
        } else if (type == k_thread_list) {
            uint32_t n = 0;
            // A 4-byte count precedes 48-byte thread entries. For example, n = 3 needs size ≥ 148;
            // the 64-bit product keeps a huge n from wrapping.
            if (!c.get(rva, &n) || uint64_t(n) * 48 + 4 > size) return fail(error, "bad thread list");
            for (uint32_t t = 0; t < n; ++t) {
                uint64_t at = uint64_t(rva) + 4 + 48 * t;
                minidump_thread th;
                uint32_t mem_size = 0, mem_rva = 0, ctx_size = 0, ctx_rva = 0;
                c.get(at, &th.id);
                c.get(at + 24, &th.stack_start);
                c.get(at + 32, &mem_size);
                c.get(at + 36, &mem_rva);
                c.get(at + 40, &ctx_size);
                c.get(at + 44, &ctx_rva);
                if (!c.has(mem_rva, mem_size)) return fail(error, "thread stack outside the file");
                // The stack memory is copied into the thread, so the parsed record does not depend
                // on bytes after parsing.
                th.stack.assign(bytes.begin() + mem_rva, bytes.begin() + mem_rva + mem_size);
                if (!read_context(c, ctx_size, ctx_rva, &th.pc, &th.sp)) return fail(error, "bad thread context");
                out->threads.push_back(std::move(th));
            }
        } else if (type == k_module_list) {
            uint32_t n = 0;
            if (!c.get(rva, &n) || uint64_t(n) * 108 + 4 > size) return fail(error, "bad module list");
            for (uint32_t m = 0; m < n; ++m) {
                uint64_t at = uint64_t(rva) + 4 + 108 * m;
                minidump_module mod;
                uint32_t name_rva = 0, cv_size = 0, cv_rva = 0;
                c.get(at, &mod.base);
                c.get(at + 8, &mod.size);
                c.get(at + 20, &name_rva);
                c.get(at + 76, &cv_size);
                c.get(at + 80, &cv_rva);
                if (!read_string16(c, name_rva, &mod.name)) return fail(error, "bad module name");
                if (cv_size) {
                    // A build-id record must start with the four bytes "BpEL". The id is the
                    // remaining cv_size - 4 bytes.
                    if (cv_size < 4 || !c.has(cv_rva, cv_size) || bytes.compare(cv_rva, 4, "BpEL") != 0)
                        return fail(error, "bad module build id");
                    mod.build_id.assign(bytes.begin() + cv_rva + 4, bytes.begin() + cv_rva + cv_size);
                }
                out->modules.push_back(std::move(mod));
            }
        } else if (type == k_parameters) {
            uint32_t n = 0;
            uint64_t at = rva, end = uint64_t(rva) + size;
            if (!c.get(at, &n)) return fail(error, "bad parameters");
            at += 4;
            for (uint32_t p = 0; p < n; ++p) {
                std::string kv[2];
                for (std::string& s : kv) {
                    uint32_t len = 0;
                    // Each string is a 4-byte length and its bytes, bounded by the stream's end.
                    // The first test ensures end - at - 4 cannot underflow.
                    if (at + 4 > end || !c.get(at, &len) || len > end - at - 4) return fail(error, "bad parameter");
                    s = bytes.substr(at + 4, len);
                    at += 4 + len;
                }
                // A repeated key keeps the value of its last occurrence.
                out->parameters[kv[0]] = kv[1];
            }
        }
    }
    return true;
}

bool read_minidump_file(const std::string& path, minidump* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open " + path);
    std::stringstream ss;
    // The whole file is read into memory before parsing.
    ss << in.rdbuf();
    return read_minidump(ss.str(), out, error);
}

}  // namespace vtest
