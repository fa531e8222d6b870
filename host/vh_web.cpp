// The web engine's loader: the engine itself is a shared module
// (host/vh_web_module.h) loaded with dlopen at the first call that
// needs it, so a run that never shows a page maps none of WebKit and GTK.
#include "host/vh_web.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/vh_web_module.h"

#ifndef VH_WEB_MODULE_FILE
#define VH_WEB_MODULE_FILE "libvantrel_web.so"
#endif

namespace {

// The loaded module, for the whole process: GTK and WebKit cannot be
// unloaded, so no end puts this back.
struct web_state {
    // 0 not tried, 1 loaded, -1 failed (for the whole run).
    int loaded = 0;
    vh_web_module* module = nullptr;
    std::string why;
    // The folders given before the module was loaded.
    std::string data_folder, cache_folder;
};
web_state g_web;

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Where the module may be: beside the running program, then one folder up
// (test and benchmark programs live in subfolders of the build folder).
std::vector<std::string> module_places() {
    std::vector<std::string> places;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return places;
    const std::string here = folder_of(std::string(exe, size_t(n)));
    places.push_back(here + "/" VH_WEB_MODULE_FILE);
    if (here != "/") places.push_back(folder_of(here) + "/" VH_WEB_MODULE_FILE);
    return places;
}

vh_web_module* load(std::string* why) {
    if (g_web.loaded == 0) {
        g_web.loaded = -1;
        const std::vector<std::string> places = module_places();
        std::string path = places.empty() ? std::string(VH_WEB_MODULE_FILE) : places.front();
        for (const std::string& p : places)
            if (::access(p.c_str(), F_OK) == 0) {
                path = p;
                break;
            }
        // Local: the module's symbols stay its own. Never closed: GTK and
        // WebKit cannot be unloaded.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = ::dlerror();
            g_web.why = "the web module could not be loaded: " + std::string(e ? e : path);
        } else if (auto entry = reinterpret_cast<vh_web_module_entry>(::dlsym(handle, VH_WEB_MODULE_ENTRY))) {
            g_web.module = entry(vh_web_module_version);
            if (g_web.module) {
                g_web.module->set_data_folders(g_web.data_folder, g_web.cache_folder);
                g_web.loaded = 1;
            } else {
                g_web.why = "the web module " + path + " is of another build";
            }
        } else {
            const char* e = ::dlerror();
            g_web.why = "the web module " + path + " has no entry point: " + std::string(e ? e : "");
        }
    }
    if (g_web.loaded < 0 && why) *why = g_web.why;
    return g_web.module;
}

}  // namespace

bool vh_web_available(std::string* why) {
    // Without a display there is nothing to load the engine for.
    const char* display = std::getenv("DISPLAY");
    if (!g_web.module && (!display || !*display)) {
        if (why) *why = "no display";
        return false;
    }
    vh_web_module* m = load(why);
    return m && m->available(why);
}

void vh_web_set_data_folders(const std::string& data, const std::string& cache) {
    if (g_web.module) {
        g_web.module->set_data_folders(data, cache);
        return;
    }
    g_web.data_folder = data;
    g_web.cache_folder = cache;
}

void vh_web_pump(int max_rounds) {
    // Nothing to run before the engine is loaded.
    if (g_web.module) g_web.module->pump(max_rounds);
}

namespace {

// A process's stat line: "pid (name) state ppid ..." (the name may hold
// blanks and ')'). False when the process is gone or the line unreadable.
struct proc_stat {
    char state = 0;
    long ppid = 0;
    std::string name;
};
bool read_stat(pid_t pid, proc_stat* out) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", long(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[512];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* open = got ? std::strchr(line, '(') : nullptr;
    const char* close = got ? std::strrchr(line, ')') : nullptr;
    if (!open || !close || close < open || std::sscanf(close + 1, " %c %ld", &out->state, &out->ppid) != 2)
        return false;
    out->name.assign(open + 1, size_t(close - open - 1));
    return true;
}

// Whether the process has ended: a zombie left for its reaper, or dead.
bool ended_state(char state) { return state == 'Z' || state == 'X'; }

// Whether the pid is this program's child, alive, and named as the web
// engine's; its name into *name.
bool engine_child(pid_t pid, std::string* name) {
    proc_stat st;
    if (!read_stat(pid, &st) || st.ppid != ::getpid() || ended_state(st.state)) return false;
    *name = std::move(st.name);
    return name->compare(0, 6, "WebKit") == 0;
}

// The program's children whose name says they are the web engine's.
std::vector<pid_t> engine_children() {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    std::string name;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end) continue;
        if (engine_child(pid_t(pid), &name)) out.push_back(pid_t(pid));
    }
    ::closedir(d);
    return out;
}

// Whether the process has ended (gone, or a zombie left for its reaper).
bool ended(pid_t pid) {
    proc_stat st;
    return !read_stat(pid, &st) || ended_state(st.state);
}

// Sends the signal to each, then waits up to `ms` for all to end; answers those left.
std::vector<pid_t> end_with(std::vector<pid_t> pids, int signal, int ms) {
    for (pid_t p : pids) ::kill(p, signal);
    for (int waited = 0; !pids.empty(); waited += 10) {
        pids.erase(std::remove_if(pids.begin(), pids.end(), ended), pids.end());
        if (pids.empty() || waited >= ms) break;
        ::usleep(10000);
    }
    return pids;
}

// The memory bound of the web engine's processes, held from this side: a
// thread reads each one's own resident memory every k_watch_ms while a page
// view exists and kills one past vh_web_process_memory_mb. WebKit's own
// check runs on the web process's main thread, which a page that never ends
// keeps busy: processes were seen at 0.5 to 2.5 GB before it ended them, and
// one at 1.7 GB for 40 s.
constexpr int k_watch_ms = 20;
// The children are looked for again every k_watch_find polls (a new web
// process takes longer than that to start).
constexpr int k_watch_find = 5;

struct watch_state {
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
    int views = 0;
    // A program that ends without vh_web_end while a view lives still
    // ends the watch first.
    ~watch_state() {
        {
            std::lock_guard<std::mutex> l(lock);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }
};
watch_state g_watch;

// The web engine's children, from each thread's list of the children it
// started (the whole of /proc where the kernel keeps no such list).
std::vector<pid_t> watched_children() {
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return engine_children();
    std::vector<pid_t> out;
    bool listed = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char path[320];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/children", e->d_name);
        FILE* f = std::fopen(path, "r");
        if (!f) continue;
        listed = true;
        long pid;
        std::string name;
        while (std::fscanf(f, "%ld", &pid) == 1)
            if (engine_child(pid_t(pid), &name)) out.push_back(pid_t(pid));
        std::fclose(f);
    }
    ::closedir(d);
    return listed ? out : engine_children();
}

// The process's own resident memory (kB): its resident pages that are not
// file-backed or shared (the page's documents, scripts, images, buffers).
long own_resident_kb(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/statm", long(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    long size = 0, resident = 0, shared = 0;
    const int got = std::fscanf(f, "%ld %ld %ld", &size, &resident, &shared);
    std::fclose(f);
    static const long page_kb = ::sysconf(_SC_PAGESIZE) / 1024;
    return got == 3 && resident > shared ? (resident - shared) * page_kb : 0;
}

void watch(unsigned bound_mb) {
    const long bound_kb = long(bound_mb) * 1024;
    std::vector<pid_t> children, killed;
    for (int round = 0;; ++round) {
        {
            std::unique_lock<std::mutex> l(g_watch.lock);
            if (g_watch.wake.wait_for(l, std::chrono::milliseconds(k_watch_ms), [] { return g_watch.stop; })) return;
        }
        if (round % k_watch_find == 0) {
            children = watched_children();
            // A killed process is told of once, and forgotten once it is gone.
            killed.erase(std::remove_if(killed.begin(), killed.end(),
                                        [&](pid_t k) {
                                            return std::find(children.begin(), children.end(), k) == children.end();
                                        }),
                         killed.end());
        }
        for (pid_t p : children) {
            const long kb = own_resident_kb(p);
            std::string name;
            // Checked again just before the kill: a pid is never another
            // process's while it is still this program's child.
            if (kb <= bound_kb || !engine_child(p, &name)) continue;
            ::kill(p, SIGKILL);
            if (std::find(killed.begin(), killed.end(), p) != killed.end()) continue;
            killed.push_back(p);
            std::fprintf(stderr, "vantrel: the web engine's process %s held %ld MB (bound %u MB) and was ended\n",
                         name.c_str(), kb >> 10, bound_mb);
        }
    }
}

void watch_stop() {
    std::thread t;
    {
        std::lock_guard<std::mutex> l(g_watch.lock);
        g_watch.stop = true;
        t.swap(g_watch.thread);
    }
    g_watch.wake.notify_all();
    if (t.joinable()) t.join();
}

// A view more or less: the watch runs while there is one.
void watch_views(int change, unsigned bound_mb = vh_web_process_memory_mb) {
    std::unique_lock<std::mutex> l(g_watch.lock);
    g_watch.views += change;
    if (g_watch.views > 0 && !g_watch.thread.joinable()) {
        g_watch.stop = false;
        g_watch.thread = std::thread(watch, bound_mb);
    } else if (g_watch.views == 0 && g_watch.thread.joinable()) {
        l.unlock();
        watch_stop();
    }
}

}  // namespace

vh_web_memory_watch::vh_web_memory_watch(unsigned bound_mb) { watch_views(1, bound_mb); }
vh_web_memory_watch::~vh_web_memory_watch() { watch_views(-1); }

void vh_web_end() {
    watch_stop();
    if (!g_web.module) return;
    // A web process busy with a page outlives its closed connection by
    // seconds, and does not end on SIGTERM: each is killed (the cookie store
    // is a database that survives it) and waited for: a killed process always
    // ends, later on a loaded machine (a large one takes a while to unmap).
    end_with(engine_children(), SIGKILL, 60000);
}

struct vh_web_view::impl {
    std::unique_ptr<vh_web_module_page> page;
};

vh_web_view::vh_web_view(impl* p) : mimpl(p) {}

std::unique_ptr<vh_web_view> vh_web_view::create(vh_web_events events, std::string* why) {
    if (!vh_web_available(why)) return nullptr;
    vh_web_module_page* page = g_web.module->create_page(std::move(events), why);
    if (!page) return nullptr;
    impl* p = new impl();
    p->page.reset(page);
    watch_views(1);
    return std::unique_ptr<vh_web_view>(new vh_web_view(p));
}

vh_web_view::~vh_web_view() {
    delete mimpl;
    watch_views(-1);
}

void vh_web_view::set_size(int width, int height, double zoom) { mimpl->page->set_size(width, height, zoom); }
void vh_web_view::load_uri(const std::string& url) { mimpl->page->load_uri(url); }
void vh_web_view::load_html(const std::string& html) { mimpl->page->load_html(html); }
void vh_web_view::stop() { mimpl->page->stop(); }
void vh_web_view::run_script(const std::string& script) { mimpl->page->run_script(script); }
void vh_web_view::take_picture(picture_fn done) { mimpl->page->take_picture(std::move(done)); }
