/*
 * Installs handlers for fatal signals that write a minidump of the crashing thread into a dump
 * folder and then raise the signal again, so the process still dies of it. All memory the handler
 * touches lives in one crash_state mapped at install time. The handler copies up to 64 KiB of
 * stack, reads the loaded modules and their ELF build ids, and writes the file in two passes
 * through writer. The first pass only counts bytes and records stream positions in layout; the
 * second writes the same bytes with those positions in place. Key/value parameters set under a
 * mutex go into a custom stream, and each slot's atomic flag keeps the handler off a slot while it
 * changes.
 */
#include "host/vh_crash.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

// Everything below the handler runs inside a signal handler: no allocation,
// no locks, no stdio; only the state that vh_crash_install prepared.
namespace {

constexpr int k_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// Most stack bytes copied; it also sizes the piece array in read_self.
constexpr size_t k_stack_bytes = 64 * 1024;
// The handler runs on this stack, so a fault caused by stack overflow can still be handled.
constexpr size_t k_altstack_bytes = 128 * 1024;
constexpr int k_max_modules = 512;
constexpr int k_max_path = 511;
constexpr int k_max_build_id = 64;
constexpr size_t k_out_bytes = 16 * 1024;
constexpr size_t k_maps_window = 8 * 1024;
constexpr size_t k_note_bytes = 4096;
// System info, exception, thread list, module list and parameters.
constexpr uint32_t k_stream_count = 5;
// write_context's x86-64 fields add up to exactly this: 48 home + 8 flags and mxcsr + 12 segments
// + 4 eflags + 48 debug + 136 integer + 512 FXSAVE + 464 vector and branch = 1232.
constexpr uint32_t k_context_bytes = 1232;  // the AMD64 register context of the format

// Minidump stream types.
constexpr uint32_t k_thread_list = 3;
constexpr uint32_t k_module_list = 4;
constexpr uint32_t k_exception = 6;
constexpr uint32_t k_system_info = 7;

// One module: the range from its offset-0 mapping to the end of its last mapping of the same path.
struct module_entry {
    uint64_t base;
    uint64_t end;
    uint32_t path_len;
    uint32_t build_id_len;
    char path[k_max_path + 1];
    uint8_t build_id[k_max_build_id];
};

// used is 0 while the slot is free or being rewritten; the handler reads only slots with 1.
struct parameter {
    std::atomic<int> used;
    char key[vh_crash_max_key + 1];
    char value[vh_crash_max_value + 1];
};

// Positions in the file; the first writing pass (which counts only) fills them
// and the second pass writes the same bytes with the positions in place.
struct layout {
    // The directory and header fields written before a position is set (such as csd) take the
    // value from the previous pass; crash_state() zeroes them for the first.
    uint32_t system_info, csd, exception, threads, context, stack, modules, params, end;
    uint32_t module_name[k_max_modules];
    uint32_t module_cv[k_max_modules];
};

// Mapped once with mmap and never freed, so a later install reuses it.
struct crash_state {
    char folder[512];
    size_t folder_len;
    char path[640];
    uint8_t stack[k_stack_bytes];
    uint8_t out[k_out_bytes];
    char maps[k_maps_window];
    uint8_t note[k_note_bytes];
    module_entry modules[k_max_modules];
    int module_count;
    layout at;
    char csd[256];
    uint32_t csd_len;
    uint32_t cpus;
    uint32_t os_major, os_minor, os_build;
    parameter params[vh_crash_max_parameters];
};

crash_state* g_state = nullptr;
bool g_installed = false;  // the handlers are in place (g_state stays once made)
// Filled by install and put back by uninstall.
struct sigaction g_previous[sizeof k_signals / sizeof k_signals[0]];
// 0 no dump yet, 1 a thread is writing one, 2 that dump is finished.
std::atomic<int> g_handling{0};
// Guards the install state and parameter writes; the handler never takes it.
std::mutex g_param_mutex;

// --- writing -----------------------------------------------------------------

struct writer {
    int fd;  // -1: count only
    uint32_t offset;
    size_t fill;
    bool failed;

    // Retries after EINTR and keeps writing after short writes; a write error or zero return sets
    // failed and drops the rest of the buffer.
    void flush() {
        size_t done = 0;
        while (fd >= 0 && done < fill) {
            ssize_t n = write(fd, g_state->out + done, fill - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            done += size_t(n);
        }
        fill = 0;
    }
    // offset advances in both passes, which is what makes the counted positions match the written
    // file.
    void put(const void* data, size_t n) {
        offset += uint32_t(n);
        if (fd < 0) return;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (n > 0) {
            size_t room = k_out_bytes - fill;
            size_t take = n < room ? n : room;
            memcpy(g_state->out + fill, p, take);
            fill += take;
            p += take;
            n -= take;
            if (fill == k_out_bytes) flush();
        }
    }
    void zeros(size_t n) {
        static const uint8_t z[64] = {0};
        while (n > 0) {
            size_t take = n < sizeof z ? n : sizeof z;
            put(z, take);
            n -= take;
        }
    }
    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v) { put(&v, 2); }  // the format is little-endian, like the machines we run on
    void u32(uint32_t v) { put(&v, 4); }
    void u64(uint64_t v) { put(&v, 8); }
    // Pads with zeros to the next multiple of a: offset 70 with a 8 adds 2 bytes, offset 72 adds
    // none.
    void align(uint32_t a) { zeros((a - offset % a) % a); }
    // MINIDUMP_STRING: byte length, UTF-16 units, a terminating zero unit.
    // Paths are widened byte by byte.
    void string16(const char* s, uint32_t len) {
        // For "/lib", len 4: the length field holds 8, then four units and a zero unit follow, 14
        // bytes in all.
        u32(len * 2);
        for (uint32_t i = 0; i < len; ++i) u16(static_cast<uint8_t>(s[i]));
        u16(0);
    }
};

size_t cstr_len(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Reads our own memory; answers the bytes read (page by page, so an
// unreadable page ends the read rather than failing it whole).
size_t read_self(uint64_t address, void* to, size_t n) {
    // One iovec per page, so at most 17 pieces: a 64 KiB read starting mid-page spans 16 full
    // pages plus two partial ends. Longer reads stop early.
    constexpr size_t page = 4096;
    constexpr int k_pieces = int(k_stack_bytes / page) + 1;
    struct iovec local = {to, n};
    struct iovec remote[k_pieces];
    int count = 0;
    uint64_t a = address;
    size_t left = n;
    while (left > 0 && count < k_pieces) {
        size_t step = page - size_t(a % page);
        if (step > left) step = left;
        remote[count].iov_base = reinterpret_cast<void*>(a);
        remote[count].iov_len = step;
        ++count;
        a += step;
        left -= step;
    }
    // process_vm_readv returns the bytes before the first unreadable piece; an error (-1) is
    // reported as 0.
    ssize_t got = syscall(SYS_process_vm_readv, getpid(), &local, 1UL, remote, (unsigned long)count, 0UL);
    return got > 0 ? size_t(got) : 0;
}

// The GNU build id of the ELF image mapped at base, read through
// process_vm_readv so a damaged header cannot fault.
uint32_t read_build_id(uint64_t base, uint8_t* id) {
    Elf64_Ehdr eh;
    if (read_self(base, &eh, sizeof eh) != sizeof eh) return 0;
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return 0;
    // At most 64 program headers, the size of the local array below.
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum > 64) return 0;
    Elf64_Phdr ph[64];
    size_t want = sizeof(Elf64_Phdr) * eh.e_phnum;
    if (read_self(base + eh.e_phoff, ph, want) != want) return 0;
    uint64_t first_load = UINT64_MAX;
    for (int i = 0; i < eh.e_phnum; ++i)
        if (ph[i].p_type == PT_LOAD && ph[i].p_vaddr < first_load) first_load = ph[i].p_vaddr;
    if (first_load == UINT64_MAX) return 0;
    // The load bias: for a position-independent image whose first PT_LOAD vaddr is 0, bias equals
    // base; for an image linked at 0x400000 and mapped there, bias is 0.
    uint64_t bias = base - (first_load & ~uint64_t(4095));
    for (int i = 0; i < eh.e_phnum; ++i) {
        if (ph[i].p_type != PT_NOTE) continue;
        // Note segments are read only up to the 4096-byte note buffer.
        size_t size = ph[i].p_memsz < k_note_bytes ? size_t(ph[i].p_memsz) : k_note_bytes;
        size_t got = read_self(bias + ph[i].p_vaddr, g_state->note, size);
        size_t at = 0;
        while (at + sizeof(Elf64_Nhdr) <= got) {
            Elf64_Nhdr nh;
            memcpy(&nh, g_state->note + at, sizeof nh);
            size_t name_at = at + sizeof nh;
            // Name and descriptor are each padded to 4 bytes: namesz 4, descsz 20 puts the name at
            // +12, the descriptor at +16 and the next note at +36.
            size_t desc_at = name_at + ((nh.n_namesz + 3) & ~3u);
            size_t next = desc_at + ((nh.n_descsz + 3) & ~3u);
            // Stops at a truncated note and at a size so large that the sum wraps around.
            if (next > got || next <= at) break;
            if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && memcmp(g_state->note + name_at, "GNU", 4) == 0 &&
                nh.n_descsz > 0 && nh.n_descsz <= k_max_build_id) {
                memcpy(id, g_state->note + desc_at, nh.n_descsz);
                return nh.n_descsz;
            }
            at = next;
        }
    }
    return 0;
}

// Stops at the first non-hex character and leaves p pointing at it.
uint64_t parse_hex(const char*& p, const char* end) {
    uint64_t v = 0;
    while (p < end) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        v = v * 16 + uint64_t(d);
        ++p;
    }
    return v;
}

void skip_field(const char*& p, const char* end) {
    while (p < end && *p != ' ') ++p;
    while (p < end && *p == ' ') ++p;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
// A file mapped from offset 0 starts a module; later mappings of the same
// path extend it.
void take_maps_line(const char* p, const char* end) {
    crash_state& s = *g_state;
    uint64_t start = parse_hex(p, end);
    if (p >= end || *p != '-') return;
    ++p;
    uint64_t stop = parse_hex(p, end);
    skip_field(p, end);
    skip_field(p, end);  // permissions
    uint64_t offset = parse_hex(p, end);
    skip_field(p, end);
    skip_field(p, end);  // device
    skip_field(p, end);  // inode
    if (p >= end || *p != '/') return;
    // The path runs to the end of the line and is cut to k_max_path bytes.
    size_t len = size_t(end - p);
    if (len > k_max_path) len = k_max_path;
    if (s.module_count > 0) {
        module_entry& last = s.modules[s.module_count - 1];
        // Only the most recent module can be extended, so the mappings of one file must come in a
        // row.
        if (last.path_len == len && memcmp(last.path, p, len) == 0 && start >= last.base) {
            if (stop > last.end) last.end = stop;
            return;
        }
    }
    // A mapping at a nonzero offset that extends nothing is ignored, as are new modules once the
    // table holds 512.
    if (offset != 0 || s.module_count >= k_max_modules) return;
    module_entry& m = s.modules[s.module_count++];
    m.base = start;
    m.end = stop;
    m.path_len = uint32_t(len);
    memcpy(m.path, p, len);
    m.path[len] = 0;
    m.build_id_len = 0;
}

void read_modules() {
    crash_state& s = *g_state;
    s.module_count = 0;
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    size_t fill = 0;
    for (;;) {
        // Reads into a fixed window, hands each complete line to take_maps_line, then moves the
        // unfinished tail to the front for the next read.
        ssize_t n = read(fd, s.maps + fill, k_maps_window - fill);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        fill += size_t(n);
        size_t line = 0;
        for (size_t i = 0; i < fill; ++i) {
            if (s.maps[i] != '\n') continue;
            take_maps_line(s.maps + line, s.maps + i);
            line = i + 1;
        }
        if (line == 0 && fill == k_maps_window) line = fill;  // a line longer than the window: dropped
        memmove(s.maps, s.maps + line, fill - line);
        fill -= line;
    }
    close(fd);
    // Build ids are read after the maps file is closed, reusing the note buffer for each module.
    for (int i = 0; i < s.module_count; ++i) s.modules[i].build_id_len = read_build_id(s.modules[i].base, s.modules[i].build_id);
}

// The register context of the format for x86-64 (CONTEXT_AMD64).
void write_context(writer& w, const ucontext_t* uc) {
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    w.zeros(6 * 8);  // P1Home..P6Home
    w.u32(0x0010000Fu);  // ContextFlags: AMD64 control, integer, segments, floating point
    uint32_t mxcsr = uc->uc_mcontext.fpregs ? uc->uc_mcontext.fpregs->mxcsr : 0;
    w.u32(mxcsr);
    // REG_CSGSFS packs cs, gs and fs in its low three 16-bit fields, in that order.
    uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
    w.u16(uint16_t(csgsfs & 0xffff));  // cs
    w.u16(0);                          // ds
    w.u16(0);                          // es
    w.u16(uint16_t((csgsfs >> 32) & 0xffff));  // fs
    w.u16(uint16_t((csgsfs >> 16) & 0xffff));  // gs
    w.u16(0);                                  // ss
    w.u32(uint32_t(g[REG_EFL]));
    w.zeros(6 * 8);  // debug registers
    // The register order of the format.
    const int order[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (int r : order) w.u64(uint64_t(g[r]));
    if (uc->uc_mcontext.fpregs)
        w.put(uc->uc_mcontext.fpregs, 512);  // the FXSAVE area
    else
        w.zeros(512);
    // Without floating-point state the FXSAVE area is zeros, so the size stays 1232 either way.
    w.zeros(26 * 16 + 6 * 8);  // vector registers and the branch records
#else
    (void)uc;
    w.zeros(k_context_bytes);
#endif
}

// Where the stack copy starts: the stack pointer, less the red zone below it
// that leaf functions use on x86-64 without moving the pointer.
uint64_t stack_pointer(const ucontext_t* uc) {
#if defined(__x86_64__)
    uint64_t sp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
    // 128 is the size of the x86-64 red zone.
    return sp > 128 ? sp - 128 : sp;
#elif defined(__aarch64__)
    return uint64_t(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

// Called twice with the same arguments; only the writer differs.
void write_dump(writer& w, int sig, const siginfo_t* info, const ucontext_t* uc, uint32_t tid, uint64_t sp,
                size_t stack_len, uint32_t now) {
    crash_state& s = *g_state;
    layout& L = s.at;
    // Header.
    w.u32(0x504D444Du);  // "MDMP"
    w.u32(0x0000A793u);
    w.u32(k_stream_count);
    w.u32(32);
    w.u32(0);
    w.u32(now);
    w.u64(0);
    // Directory.
    const uint32_t streams[k_stream_count][3] = {
        {k_system_info, 56, L.system_info},
        {k_exception, 168, L.exception},
        {k_thread_list, 4 + 48, L.threads},
        {k_module_list, 4 + 108 * uint32_t(s.module_count), L.modules},
        {vh_crash_parameter_stream, L.end - L.params, L.params},
    };
    for (const auto& d : streams) {
        w.u32(d[0]);
        w.u32(d[1]);
        w.u32(d[2]);
    }
    w.align(8);
    // System information.
    L.system_info = w.offset;
#if defined(__x86_64__)
    w.u16(9);  // AMD64
#elif defined(__aarch64__)
    w.u16(12);  // ARM64
#else
    w.u16(0xffff);
#endif
    w.u16(0);
    w.u16(0);
    w.u8(uint8_t(s.cpus > 255 ? 255 : s.cpus));
    w.u8(0);
    w.u32(s.os_major);
    w.u32(s.os_minor);
    w.u32(s.os_build);
    w.u32(0x8201);  // Linux
    w.u32(L.csd);
    w.u16(0);
    w.u16(0);
    w.zeros(24);
    // Recorded after it was already written above, so only the second pass writes the right value.
    L.csd = w.offset;
    w.string16(s.csd, s.csd_len);
    w.align(8);
    // Exception.
    L.exception = w.offset;
    w.u32(tid);
    w.u32(0);
    w.u32(uint32_t(sig));
    w.u32(uint32_t(info ? info->si_code : 0));
    w.u64(0);
    w.u64(info ? reinterpret_cast<uint64_t>(info->si_addr) : 0);
    w.u32(0);
    w.u32(0);
    w.zeros(15 * 8);
    w.u32(k_context_bytes);
    w.u32(L.context);
    // Thread list: the crashing thread.
    L.threads = w.offset;
    w.u32(1);
    w.u32(tid);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.u64(0);
    w.u64(sp);
    w.u32(uint32_t(stack_len));
    w.u32(L.stack);
    w.u32(k_context_bytes);
    w.u32(L.context);
    // The register context starts on a 16-byte boundary.
    w.align(16);
    L.context = w.offset;
    write_context(w, uc);
    L.stack = w.offset;
    w.put(s.stack, stack_len);
    w.align(8);
    // Modules.
    L.modules = w.offset;
    w.u32(uint32_t(s.module_count));
    for (int i = 0; i < s.module_count; ++i) {
        const module_entry& m = s.modules[i];
        w.u64(m.base);
        w.u32(uint32_t(m.end - m.base));
        w.u32(0);
        w.u32(0);
        w.u32(L.module_name[i]);
        w.zeros(52);  // version information
        // The build id record is the 4-byte signature plus the id; a module without an id gets
        // neither size nor position.
        w.u32(m.build_id_len ? 4 + m.build_id_len : 0);
        w.u32(m.build_id_len ? L.module_cv[i] : 0);
        w.zeros(8 + 16);  // misc record, reserved
    }
    for (int i = 0; i < s.module_count; ++i) {
        const module_entry& m = s.modules[i];
        w.align(4);
        L.module_name[i] = w.offset;
        w.string16(m.path, m.path_len);
        w.align(4);
        L.module_cv[i] = w.offset;
        if (m.build_id_len) {
            w.put("BpEL", 4);  // ELF build id record
            w.put(m.build_id, m.build_id_len);
        }
    }
    w.align(8);
    // Upload parameters.
    L.params = w.offset;
    // The stream is a count followed by a length-prefixed key and value for each used slot.
    uint32_t count = 0;
    for (const parameter& p : s.params)
        if (p.used.load(std::memory_order_acquire)) ++count;
    w.u32(count);
    for (const parameter& p : s.params) {
        if (!p.used.load(std::memory_order_acquire)) continue;
        uint32_t kl = uint32_t(cstr_len(p.key)), vl = uint32_t(cstr_len(p.value));
        w.u32(kl);
        w.put(p.key, kl);
        w.u32(vl);
        w.put(p.value, vl);
    }
    L.end = w.offset;
}

// Writes digits without a terminator: 1234 is collected as 4,3,2,1 and emitted reversed as "1234".
void append_decimal(char*& p, uint64_t v) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = digits[--n];
}

// The name is folder/time-pid-tid, with -attempt added from the second try on, so with O_EXCL an
// existing dump is never overwritten.
int open_dump(uint64_t now, uint32_t tid) {
    crash_state& s = *g_state;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char* p = s.path;
        memcpy(p, s.folder, s.folder_len);
        p += s.folder_len;
        *p++ = '/';
        append_decimal(p, now);
        *p++ = '-';
        append_decimal(p, uint64_t(getpid()));
        *p++ = '-';
        append_decimal(p, tid);
        if (attempt) {
            *p++ = '-';
            append_decimal(p, uint64_t(attempt));
        }
        memcpy(p, vh_crash_dump_suffix, 5);
        int fd = open(s.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Any error other than an existing name ends the tries.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void restore_defaults() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : k_signals) sigaction(sig, &sa, nullptr);
}

void on_crash(int sig, siginfo_t* info, void* context) {
    int saved_errno = errno;
    uint32_t tid = uint32_t(syscall(SYS_gettid));
    // The first thread to get here writes the dump; any later one waits up to 1000 pauses of 10 ms
    // for state 2.
    if (g_handling.exchange(1) != 0) {
        // Another thread is writing its dump: let it finish and end the
        // process (a fault of this thread would otherwise cut that dump short).
        struct timespec pause = {0, 10 * 1000 * 1000};
        for (int i = 0; i < 1000 && g_handling.load() == 1; ++i) nanosleep(&pause, nullptr);
    } else if (g_state && g_state->folder_len > 0) {
        const ucontext_t* uc = static_cast<const ucontext_t*>(context);
        struct timespec ts = {0, 0};
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t sp = stack_pointer(uc);
        size_t stack_len = sp ? read_self(sp, g_state->stack, k_stack_bytes) : 0;
        read_modules();
        // The counting pass fills the layout; the writing pass below repeats it with the positions
        // in place.
        writer count = {-1, 0, 0, false};
        write_dump(count, sig, info, uc, tid, sp, stack_len, uint32_t(ts.tv_sec));
        int fd = open_dump(uint64_t(ts.tv_sec), tid);
        if (fd >= 0) {
            writer out = {fd, 0, 0, false};
            write_dump(out, sig, info, uc, tid, sp, stack_len, uint32_t(ts.tv_sec));
            out.flush();
            close(fd);
            if (out.failed) unlink(g_state->path);  // a cut dump is worth less than none
        }
        // Lets threads waiting above go on to die.
        g_handling.store(2);
    }
    // Die of the same signal: the default action is back and the signal stays
    // blocked until this handler returns, so it is delivered right after.
    restore_defaults();
    // tgkill sends the signal to this thread, not to any thread of the process.
    syscall(SYS_tgkill, getpid(), tid, sig);
    errno = saved_errno;
}

bool make_folder(const std::string& folder) {
    // Only absolute paths; each prefix is created in turn, so "/a/b" makes "/a" and then "/a/b".
    if (folder.empty() || folder[0] != '/') return false;
    std::string partial;
    size_t at = 1;
    while (at <= folder.size()) {
        size_t slash = folder.find('/', at);
        if (slash == std::string::npos) slash = folder.size();
        partial = folder.substr(0, slash);
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        at = slash + 1;
    }
    // The folder itself, not a link to another: dumps are written there and
    // old ones deleted.
    struct stat st;
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For "5.15.0-91" three calls give 5, 15 and 0; each skips one following dot or dash.
uint32_t leading_number(const char*& p) {
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + uint32_t(*p++ - '0');
    if (*p == '.' || *p == '-') ++p;
    return v;
}

}  // namespace

bool vh_crash_install(const std::string& dump_folder) {
    std::string folder = dump_folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The folder and its terminator must fit the 512-byte field.
    if (folder.size() >= sizeof(crash_state::folder) || !make_folder(folder)) return false;
    std::lock_guard<std::mutex> lock(g_param_mutex);
    bool first = g_state == nullptr;
    if (first) {
        // mmap keeps the state off the heap; placement new zeroes it, including the first pass's
        // layout.
        void* mem = mmap(nullptr, sizeof(crash_state), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) return false;
        crash_state* s = new (mem) crash_state();
        struct utsname u;
        if (uname(&u) == 0) {
            const char* r = u.release;
            s->os_major = leading_number(r);
            s->os_minor = leading_number(r);
            s->os_build = leading_number(r);
            std::string csd = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
            // The description is cut to 255 bytes and is not zero-terminated; csd_len carries its
            // length.
            s->csd_len = uint32_t(csd.size() < sizeof s->csd ? csd.size() : sizeof s->csd - 1);
            memcpy(s->csd, csd.data(), s->csd_len);
        }
        long cpus = sysconf(_SC_NPROCESSORS_ONLN);
        s->cpus = cpus > 0 ? uint32_t(cpus) : 1;
        g_state = s;
    }
    // The folder is changed only here, before any crash can read it.
    memcpy(g_state->folder, folder.c_str(), folder.size() + 1);
    g_state->folder_len = folder.size();
    if (first) {
        // sigaltstack applies to the calling thread only, so only the installing thread gets this
        // stack.
        void* alt = mmap(nullptr, k_altstack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (alt != MAP_FAILED) {
            stack_t ss;
            memset(&ss, 0, sizeof ss);
            ss.ss_sp = alt;
            ss.ss_size = k_altstack_bytes;
            sigaltstack(&ss, nullptr);
        }
    }
    // A second install changes only the folder.
    if (g_installed) return true;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_crash;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // While the handler runs, the other caught signals are blocked in that thread.
    for (int sig : k_signals) sigaddset(&sa.sa_mask, sig);
    for (size_t i = 0; i < sizeof k_signals / sizeof k_signals[0]; ++i) sigaction(k_signals[i], &sa, &g_previous[i]);
    g_installed = true;
    return true;
}

void vh_crash_uninstall() {
    std::lock_guard<std::mutex> lock(g_param_mutex);
    if (!g_installed) return;
    // The handlers that were there before; the buffers stay for a next install.
    for (size_t i = 0; i < sizeof k_signals / sizeof k_signals[0]; ++i) sigaction(k_signals[i], &g_previous[i], nullptr);
    g_installed = false;
    // An empty folder makes a crash that arrives later write nothing.
    g_state->folder_len = 0;
    g_state->folder[0] = '\0';
    for (parameter& p : g_state->params) p.used.store(0, std::memory_order_release);
}

bool vh_crash_installed() {
    std::lock_guard<std::mutex> lock(g_param_mutex);
    return g_installed;
}

std::string vh_crash_dump_folder() {
    std::lock_guard<std::mutex> lock(g_param_mutex);
    return g_installed ? std::string(g_state->folder) : std::string();
}

void vh_crash_set_parameter(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_param_mutex);
    if (!g_installed || key.empty()) return;
    // Key and value are cut to their slot sizes; an empty value removes the key.
    std::string k = key.substr(0, vh_crash_max_key);
    std::string v = value.substr(0, vh_crash_max_value);
    parameter* slot = nullptr;
    for (parameter& p : g_state->params)
        if (p.used.load() && k == p.key) slot = &p;
    if (slot) {
        // Taken out while it changes, so a crash meanwhile never writes half a value.
        slot->used.store(0, std::memory_order_release);
        if (v.empty()) return;
    } else {
        if (v.empty()) return;
        for (parameter& p : g_state->params)
            if (!p.used.load()) {
                slot = &p;
                break;
            }
        // With every slot taken, a new key is dropped.
        if (!slot) return;
        memcpy(slot->key, k.c_str(), k.size() + 1);
    }
    memcpy(slot->value, v.c_str(), v.size() + 1);
    slot->used.store(1, std::memory_order_release);
}

// Returns an empty string when the key is not set; after uninstall every slot is cleared.
std::string vh_crash_parameter(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_param_mutex);
    if (!g_state) return "";
    for (const parameter& p : g_state->params)
        if (p.used.load() && key == p.key) return p.value;
    return "";
}
