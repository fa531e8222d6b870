// A reader of minidump files for the crash tests, written from the format's
// published layout and independent of the writer in host: header
// and stream directory, system information, exception, thread list with the
// register context and stack memory of each thread, module list with names
// and ELF build ids, and our upload-parameter stream. Every offset and size
// is checked against the file; a damaged file gives false and a reason.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vtest {

struct minidump_thread {
    uint32_t id = 0;
    uint64_t stack_start = 0;
    std::vector<uint8_t> stack;
    uint64_t pc = 0;  // from the thread's register context
    uint64_t sp = 0;
};

struct minidump_module {
    uint64_t base = 0;
    uint32_t size = 0;
    std::string name;
    std::vector<uint8_t> build_id;  // empty when the module has none
};

struct minidump {
    uint32_t stream_count = 0;
    uint32_t time_stamp = 0;
    uint16_t cpu_architecture = 0;
    uint32_t platform_id = 0;
    std::string os_description;
    bool has_exception = false;
    uint32_t exception_thread = 0;
    uint32_t exception_code = 0;  // the signal number
    uint32_t exception_flags = 0;  // si_code
    uint64_t exception_address = 0;  // the fault address (si_addr)
    uint64_t crash_pc = 0;  // the instruction pointer of the exception's context
    uint64_t crash_sp = 0;
    std::vector<minidump_thread> threads;
    std::vector<minidump_module> modules;
    std::map<std::string, std::string> parameters;

    const minidump_module* module_at(uint64_t address) const;
};

bool read_minidump(const std::string& bytes, minidump* out, std::string* error);
bool read_minidump_file(const std::string& path, minidump* out, std::string* error);

}  // namespace vtest
