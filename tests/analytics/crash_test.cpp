// The crash reporter end to end: a forked child starts it and crashes; the
// parent sees the child die of the signal, reads the dump with the test kit's
// own reader and checks it against what the process knows of itself (dladdr
// for the crashing function, the program's own build id note); then the
// upload at the next start against a form-reading server on 127.0.0.1.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
// httplib brings in <resolv.h>, whose p_type macro hides the ELF member of that name.
#undef p_type

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "loopback.h"
#include "minidump_reader.h"
#include "services/tellum/crash/tellum_crash.h"
#include "testkit.h"
#include "platform/zor_game_folder.h"
#include "host/vh_crash.h"
#include "loopback_http.h"

// Functions the children crash in. Exported (the test program is linked with
// -rdynamic) so dladdr names them; kept out of the sanitizers so the fault is
// the processor's and not a sanitizer's report.
extern "C" __attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void vantrel_test_crash_null(
    const char* marker) {
    volatile char on_stack[64];
    for (size_t i = 0; i < sizeof on_stack; ++i) on_stack[i] = marker[i];
    volatile int* volatile target = nullptr;
    *target = on_stack[0];
}

extern "C" __attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void vantrel_test_crash_bad_stack() {
#if defined(__x86_64__)
    // The stack pointer is made to point at an unmapped page; the store faults
    // and the handler's read of the stack must fail cleanly (EFAULT).
    __asm__ volatile("mov $0x1000, %%rsp\n\tmovq $0, (%%rsp)" ::: "memory");
#endif
    raise(SIGSEGV);
}

namespace {

const char k_marker[64] = "vantrel stack marker 7f3a";

// Runs `crash` in a forked child after starting the reporter on `folder`;
// answers the child's wait status.
int crash_child(const std::string& folder, const std::function<void()>& crash,
                const std::map<std::string, std::string>& params = {{"appid", "test-app"}}) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        tellum_crash_options o;
        o.dump_folder = folder;
        o.upload_url = "";  // nothing to send in the child
        o.parameters = params;
        if (!tellum_crash_start(o)) _exit(90);
        crash();
        _exit(91);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::vector<uint8_t> own_build_id() {
    std::vector<uint8_t> id;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* out = static_cast<std::vector<uint8_t>*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                const char* end = p + ph.p_memsz;
                while (p + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* nh = reinterpret_cast<const ElfW(Nhdr)*>(p);
                    const char* name = p + sizeof *nh;
                    const char* desc = name + ((nh->n_namesz + 3) & ~3u);
                    if (nh->n_type == NT_GNU_BUILD_ID && nh->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        out->assign(desc, desc + nh->n_descsz);
                        return 1;
                    }
                    p = desc + ((nh->n_descsz + 3) & ~3u);
                }
            }
            return 1;  // the first entry is the program itself
        },
        &id);
    return id;
}

std::string self_exe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

TEST(CrashDump, NullDereferenceLeavesAReadableDumpAndDiesOfSegv) {
    vtest::temp_dir tmp;
    const std::string folder = tmp.file("dumps");
    int status = crash_child(folder, [] {
        // The machine key arrives after the start; a parameter set and then
        // removed must not reach the dump.
        tellum_crash_add_upload_parameter("key", "machine-key-42");
        tellum_crash_add_upload_parameter("channel", "gone");
        tellum_crash_add_upload_parameter("channel", "");
        tellum_crash_add_upload_parameter("appid", "test-app-2");
        vantrel_test_crash_null(k_marker);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(SIGSEGV, WTERMSIG(status));

    std::vector<std::string> dumps = tellum_crash_uploader::dumps(folder);
    ASSERT_EQ(1u, dumps.size());
    const std::string path = folder + "/" + dumps[0];
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    ASSERT_EQ(0, stat(folder.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777u);

    vtest::minidump d;
    std::string error;
    ASSERT_TRUE(vtest::read_minidump_file(path, &d, &error)) << error;
    EXPECT_EQ(5u, d.stream_count);
    EXPECT_EQ(0x8201u, d.platform_id);
    EXPECT_NE(std::string::npos, d.os_description.find("Linux"));
    ASSERT_TRUE(d.has_exception);
    EXPECT_EQ(uint32_t(SIGSEGV), d.exception_code);
    EXPECT_EQ(0u, d.exception_address);  // the fault address: the null pointer

    // The crash address lies inside the crashing function.
    Dl_info info;
    void* extra = nullptr;
    ASSERT_NE(0, dladdr1(reinterpret_cast<void*>(d.crash_pc), &info, &extra, RTLD_DL_SYMENT));
    const ElfW(Sym)* sym = static_cast<const ElfW(Sym)*>(extra);
    ASSERT_NE(nullptr, info.dli_sname);
    EXPECT_STREQ("vantrel_test_crash_null", info.dli_sname);
    const uint64_t fn = reinterpret_cast<uint64_t>(&vantrel_test_crash_null);
    EXPECT_EQ(fn, reinterpret_cast<uint64_t>(info.dli_saddr));
    ASSERT_NE(nullptr, sym);
    EXPECT_GE(d.crash_pc, fn);
    EXPECT_LT(d.crash_pc, fn + sym->st_size);

    // The crashing thread, its stack from the stack pointer on, with the
    // function's local copy of the marker in it.
    ASSERT_EQ(1u, d.threads.size());
    const vtest::minidump_thread& t = d.threads[0];
    EXPECT_EQ(d.exception_thread, t.id);
    // The copy starts below the stack pointer, at the x86-64 red zone.
#if defined(__x86_64__)
    EXPECT_EQ(d.crash_sp - 128, t.stack_start);
#else
    EXPECT_EQ(d.crash_sp, t.stack_start);
#endif
    EXPECT_EQ(d.crash_pc, t.pc);
    EXPECT_GT(t.stack.size(), 0u);
    EXPECT_LE(t.stack.size(), 64u * 1024u);
    const std::string stack(t.stack.begin(), t.stack.end());
    EXPECT_NE(std::string::npos, stack.find(k_marker));

    // The module holding the crash is this program, with its build id.
    const vtest::minidump_module* m = d.module_at(d.crash_pc);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(self_exe(), m->name);
    const std::vector<uint8_t> id = own_build_id();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id, m->build_id);
    // libc is there too, with a build id of its own.
    bool libc = false;
    for (const auto& mod : d.modules)
        if (mod.name.find("/libc.so") != std::string::npos) libc = !mod.build_id.empty();
    EXPECT_TRUE(libc);

    std::map<std::string, std::string> want = {{"appid", "test-app-2"}, {"key", "machine-key-42"}};
    EXPECT_EQ(want, d.parameters);
    std::map<std::string, std::string> read_back;
    ASSERT_TRUE(tellum_crash_read_parameters(path, &read_back));
    EXPECT_EQ(want, read_back);
}

struct signal_case {
    const char* name;
    int signal;
    void (*crash)();
};

TEST(CrashDump, EveryFatalSignalIsWrittenAndRaisedAgain) {
    const signal_case cases[] = {
        {"abort", SIGABRT, [] { abort(); }},
        {"trap instruction", SIGILL, [] { __builtin_trap(); }},
        {"bus", SIGBUS, [] { raise(SIGBUS); }},
        {"fpe", SIGFPE, [] { raise(SIGFPE); }},
        {"trap", SIGTRAP, [] { raise(SIGTRAP); }},
        {"sys", SIGSYS, [] { raise(SIGSYS); }},
        {"bad stack pointer", SIGSEGV, vantrel_test_crash_bad_stack},
    };
    for (const signal_case& c : cases) {
        SCOPED_TRACE(c.name);
        vtest::temp_dir tmp;
        int status = crash_child(tmp.path(), [&c] { c.crash(); });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(c.signal, WTERMSIG(status));
        std::vector<std::string> dumps = tellum_crash_uploader::dumps(tmp.path());
        ASSERT_EQ(1u, dumps.size());
        vtest::minidump d;
        std::string error;
        ASSERT_TRUE(vtest::read_minidump_file(tmp.file(dumps[0]), &d, &error)) << error;
        EXPECT_EQ(uint32_t(c.signal), d.exception_code);
        ASSERT_EQ(1u, d.threads.size());
        EXPECT_EQ("test-app", d.parameters["appid"]);
        if (std::string(c.name) == "bad stack pointer") {
#if defined(__x86_64__)
            EXPECT_EQ(0x1000u, d.crash_sp);
            EXPECT_TRUE(d.threads[0].stack.empty());
#endif
        } else {
            EXPECT_FALSE(d.threads[0].stack.empty());
        }
    }
}

TEST(CrashDump, ThreadsCrashingTogetherLeaveOneWholeDump) {
    vtest::temp_dir tmp;
    int status = crash_child(tmp.path(), [] {
        std::atomic<int> ready{0};
        auto crash = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 3) {
            }
            vantrel_test_crash_null(k_marker);
        };
        std::thread a(crash), b(crash);
        crash();
        a.join();
        b.join();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGSEGV, WTERMSIG(status));
    std::vector<std::string> dumps = tellum_crash_uploader::dumps(tmp.path());
    ASSERT_EQ(1u, dumps.size());
    vtest::minidump d;
    std::string error;
    ASSERT_TRUE(vtest::read_minidump_file(tmp.file(dumps[0]), &d, &error)) << error;
    EXPECT_EQ(uint32_t(SIGSEGV), d.exception_code);
    EXPECT_EQ("test-app", d.parameters["appid"]);
}

TEST(CrashDump, ReaderRefusesDamagedDumps) {
    vtest::temp_dir tmp;
    ASSERT_TRUE(WIFSIGNALED(crash_child(tmp.path(), [] { vantrel_test_crash_null(k_marker); })));
    const std::string good = vtest::read_file(tmp.file(tellum_crash_uploader::dumps(tmp.path())[0]));
    std::map<std::string, std::string> params;
    // Every cut of the file is refused or read without reaching past its end
    // (the sanitizers watch the reads).
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        vtest::write_file(tmp.file("cut.bin"), good.substr(0, cut));
        tellum_crash_read_parameters(tmp.file("cut.bin"), &params);
        vtest::minidump d;
        EXPECT_FALSE(vtest::read_minidump(good.substr(0, cut), &d, nullptr)) << cut;
    }
    vtest::write_file(tmp.file("junk.bin"), "not a dump at all");
    EXPECT_FALSE(tellum_crash_read_parameters(tmp.file("junk.bin"), &params));
}

// A crash-report server on 127.0.0.1 that reads the multipart form.
class form_server {
public:
    struct upload {
        std::map<std::string, std::string> fields;
        std::string file_name, file_content, content_type;
    };
    form_server() {
        mserver.Post("/crash", [this](const httplib::Request& rq, httplib::Response& rs) {
            upload u;
            for (const auto& f : rq.files) {
                if (f.first == "upload_file_minidump") {
                    u.file_name = f.second.filename;
                    u.file_content = f.second.content;
                    u.content_type = f.second.content_type;
                } else {
                    u.fields[f.first] = f.second.content;
                }
            }
            std::lock_guard<std::mutex> lock(mmutex);
            muploads.push_back(u);
            rs.status = mstatus;
            rs.set_content("ok", "text/plain");
        });
        mport = vtest::start_loopback_http(mserver, mthread);
    }
    ~form_server() {
        vtest::stop_loopback_http(mserver, mthread);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(mport) + "/crash"; }
    void answer(int status) {
        std::lock_guard<std::mutex> lock(mmutex);
        mstatus = status;
    }
    std::vector<upload> uploads() {
        std::lock_guard<std::mutex> lock(mmutex);
        return muploads;
    }

private:
    httplib::Server mserver;
    std::thread mthread;
    std::mutex mmutex;
    std::vector<upload> muploads;
    int mstatus = 200;
    int mport = 0;
};

TEST(CrashUpload, KeptAfterA500AndDeletedAfterA200) {
    vtest::clear_proxy_environment();
    vtest::temp_dir tmp;
    const std::string folder = tmp.file("dumps");
    ASSERT_TRUE(WIFSIGNALED(crash_child(folder, [] { vantrel_test_crash_null(k_marker); },
                                        {{"appid", "app-1"}, {"model", "x86_64"}})));
    ASSERT_TRUE(WIFSIGNALED(crash_child(folder, [] {
        tellum_crash_add_upload_parameter("key", "k-2");
        vantrel_test_crash_null(k_marker);
    }, {{"appid", "app-1"}})));
    std::vector<std::string> dumps = tellum_crash_uploader::dumps(folder);
    ASSERT_EQ(2u, dumps.size());
    std::map<std::string, std::string> contents;
    for (const std::string& n : dumps) contents[n] = vtest::read_file(folder + "/" + n);

    form_server server;
    server.answer(500);
    {
        tellum_crash_uploader up(folder, server.url());
        ASSERT_EQ(2, up.start());
        ASSERT_TRUE(up.wait(60000));
        for (const auto& o : up.outcomes()) {
            EXPECT_EQ(500, o.status) << o.file;
            EXPECT_FALSE(o.deleted);
        }
    }
    EXPECT_EQ(dumps, tellum_crash_uploader::dumps(folder));

    // What the server read from the forms: the file under
    // "upload_file_minidump" byte for byte and the parameters of each dump.
    std::vector<form_server::upload> got = server.uploads();
    ASSERT_EQ(2u, got.size());
    int with_key = 0;
    for (const auto& u : got) {
        ASSERT_EQ(1u, contents.count(u.file_name)) << u.file_name;
        EXPECT_EQ(contents[u.file_name], u.file_content);
        EXPECT_EQ("application/octet-stream", u.content_type);
        EXPECT_EQ("app-1", u.fields.at("appid"));
        if (u.fields.count("key")) {
            EXPECT_EQ("k-2", u.fields.at("key"));
            ++with_key;
        } else {
            EXPECT_EQ("x86_64", u.fields.at("model"));
        }
    }
    EXPECT_EQ(1, with_key);

    server.answer(200);
    {
        tellum_crash_uploader up(folder, server.url());
        ASSERT_EQ(2, up.start());
        ASSERT_TRUE(up.wait(60000));
        for (const auto& o : up.outcomes()) {
            EXPECT_EQ(200, o.status);
            EXPECT_TRUE(o.deleted);
        }
    }
    EXPECT_TRUE(tellum_crash_uploader::dumps(folder).empty());
    EXPECT_EQ(4u, server.uploads().size());
}

TEST(CrashUpload, AtMostFiveKeptAndOnlyOverAllowedUrls) {
    vtest::clear_proxy_environment();
    vtest::temp_dir tmp;
    const std::string folder = tmp.file("dumps");
    ASSERT_TRUE(WIFSIGNALED(crash_child(folder, [] { vantrel_test_crash_null(k_marker); })));
    const std::string dump = vtest::read_file(folder + "/" + tellum_crash_uploader::dumps(folder)[0]);
    // Seven dumps with ages one minute apart; a stray file of another kind stays.
    for (int i = 0; i < 7; ++i) {
        const std::string p = folder + "/old-" + std::to_string(i) + ".dmp";
        vtest::write_file(p, dump);
        struct timespec times[2] = {{1700000000 + 60 * i, 0}, {1700000000 + 60 * i, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), times, 0));
    }
    ::unlink((folder + "/" + tellum_crash_uploader::dumps(folder).back()).c_str());
    vtest::write_file(folder + "/notes.txt", "left alone");

    struct url_case {
        const char* what;
        std::string url;
        int started;
    };
    const url_case cases[] = {
        {"no URL", "", 0},
        {"plain http to another host", "http://crash.example.com/upload", 0},
        {"nobody listening", "http://127.0.0.1:" + std::to_string(vtest::unused_port()) + "/crash", 5},
    };
    for (const url_case& c : cases) {
        SCOPED_TRACE(c.what);
        tellum_crash_uploader up(folder, c.url);
        EXPECT_EQ(c.started, up.start());
        ASSERT_TRUE(up.wait(60000));
        for (const auto& o : up.outcomes()) EXPECT_FALSE(o.deleted);
        std::vector<std::string> left = tellum_crash_uploader::dumps(folder);
        std::vector<std::string> want = {"old-2.dmp", "old-3.dmp", "old-4.dmp", "old-5.dmp", "old-6.dmp"};
        EXPECT_EQ(want, left);
    }
    EXPECT_EQ("left alone", vtest::read_file(folder + "/notes.txt"));
}

TEST(CrashUpload, OversizedDumpsAreDeletedAndOddNamesEscaped) {
    vtest::clear_proxy_environment();
    vtest::temp_dir tmp;
    const std::string folder = tmp.file("dumps");
    ASSERT_TRUE(WIFSIGNALED(crash_child(folder, [] { vantrel_test_crash_null(k_marker); }, {{"appid", "app-1"}})));
    const std::string first = tellum_crash_uploader::dumps(folder)[0];
    const std::string dump = vtest::read_file(folder + "/" + first);
    ::unlink((folder + "/" + first).c_str());
    // A name that would end the header line and add one of its own, and a
    // dump one byte over the upload limit.
    const std::string odd = "a\r\nX-Injected: 1\"; name=\"appid.dmp";
    vtest::write_file(folder + "/" + odd, dump);
    vtest::write_file(folder + "/big.dmp", dump + std::string((8u << 20) + 1 - dump.size(), 'x'));
    ASSERT_EQ(2u, tellum_crash_uploader::dumps(folder).size());

    form_server server;
    {
        tellum_crash_uploader up(folder, server.url());
        EXPECT_EQ(1, up.start());
        ASSERT_TRUE(up.wait(60000));
        ASSERT_EQ(1u, up.outcomes().size());
        EXPECT_EQ(200, up.outcomes()[0].status);
        EXPECT_TRUE(up.outcomes()[0].deleted);
    }
    EXPECT_TRUE(tellum_crash_uploader::dumps(folder).empty());
    const std::vector<form_server::upload> got = server.uploads();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("a%0D%0AX-Injected: 1%22; name=%22appid.dmp", got[0].file_name);
    EXPECT_EQ(dump, got[0].file_content);
    EXPECT_EQ("app-1", got[0].fields.at("appid"));
    EXPECT_EQ(1u, got[0].fields.size());
}

// Waits for a child with a deadline; a child that hangs is killed and
// reported as such.
int wait_child(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// The start as the analytics client makes it: appid, the device values the
// table has, the machine key once it is known; and the next start sends the
// dump to the URL of the settings table ($VANTREL_CRASH_UPLOAD_URL here).
TEST(CrashUpload, TheNextStartSendsTheDumpToTheConfiguredUrl) {
    vtest::clear_proxy_environment();
    vtest::temp_dir tmp;
    const std::string folder = tmp.file("dumps");
    const auto device = [](const std::string& key) -> std::string {
        if (key == "model") return "test-model";
        if (key == "app_version") return "1.2";
        if (key == "system_name") return "Linux";
        return "";  // no idfa, build or system version on this device
    };
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        tellum_crash_options o;
        o.dump_folder = folder;
        o.upload_url = "";
        if (!tellum_crash_reporter_start("app-7", "", device, o)) _exit(90);
        // The machine key is loaded after the start.
        tellum_crash_add_upload_parameter("key", "mk-9");
        vantrel_test_crash_null(k_marker);
        _exit(91);
    }
    int status = wait_child(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGSEGV, WTERMSIG(status));
    std::vector<std::string> dumps = tellum_crash_uploader::dumps(folder);
    ASSERT_EQ(1u, dumps.size());
    const std::map<std::string, std::string> want = {
        {"appid", "app-7"}, {"key", "mk-9"}, {"model", "test-model"}, {"app_version", "1.2"}, {"system_name", "Linux"}};
    std::map<std::string, std::string> params;
    ASSERT_TRUE(tellum_crash_read_parameters(folder + "/" + dumps[0], &params));
    EXPECT_EQ(want, params);
    const std::string bytes = vtest::read_file(folder + "/" + dumps[0]);

    // The next start runs in a child forked before the server's thread
    // exists (a fork of a threaded process may inherit a held lock); it learns
    // the URL through a pipe.
    int url_pipe[2];
    ASSERT_EQ(0, pipe(url_pipe));
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
        close(url_pipe[1]);
        char url[256] = {0};
        size_t got = 0;
        while (got < sizeof url - 1) {
            const ssize_t n = read(url_pipe[0], url + got, sizeof url - 1 - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        setenv("VANTREL_CRASH_UPLOAD_URL", url, 1);
        // The launch reads the settings' variables with the game and hands
        // the game's upload URL to the reporter.
        static zor_game game;
        mkdir(tmp.file("game").c_str(), 0700);
        mkdir(tmp.file("game/init").c_str(), 0700);
        vtest::write_file(tmp.file("game/init/init.ios"), "");
        if (!zor_game::load(tmp.file("game"), tmp.file("run"), &game, nullptr, zor_settings::from_environment())) _exit(92);
        tellum_crash_options o;
        o.dump_folder = folder;
        o.upload_url = game.services.crash_upload_url;
        if (!tellum_crash_reporter_start("app-7", "", device, o)) _exit(90);
        _exit(tellum_crash_wait_uploads(60000) ? 0 : 92);
    }
    close(url_pipe[0]);
    form_server server;
    const std::string url = server.url();
    ASSERT_EQ(ssize_t(url.size()), write(url_pipe[1], url.data(), url.size()));
    close(url_pipe[1]);
    status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    std::vector<form_server::upload> got = server.uploads();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(want, got[0].fields);
    EXPECT_EQ(bytes, got[0].file_content);
    EXPECT_EQ(dumps[0], got[0].file_name);
    EXPECT_TRUE(tellum_crash_uploader::dumps(folder).empty());
}

}  // namespace
