/*
 * Runs the crash reporter. A start call, under one mutex, installs the host handler, hands it the
 * upload parameters on every call, and on the first call creates the one global uploader. The
 * uploader trims the dump folder to `keep` files and posts each remaining dump as a multipart
 * body, whose text fields come from the parameters parsed out of that dump. Answers arrive on the
 * transport's thread, where finish records an outcome and wakes any wait. Shutdown uninstalls the
 * handler and deletes the uploader, so the next start is a first one again.
 */
#include "services/tellum/crash/tellum_crash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/zor_service_http.h"
#include "platform/zor_service_log.h"
#include "platform/zor_service_settings.h"
#include "host/vh_crash.h"

namespace {

// 8 << 20 is 8,388,608 bytes; larger dumps are neither read nor sent.
constexpr size_t k_max_dump_bytes = 8u << 20;
constexpr int64_t k_upload_timeout_ms = 60000;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads the whole file only when its size is known and within the limit; any open, size or read
// failure gives false.
bool read_file(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > k_max_dump_bytes) return false;
    in.seekg(0);
    out->resize(size_t(size));
    return bool(in.read(&(*out)[0], size));
}

// Copies rather than casts, so an unaligned offset is fine; callers first make sure four bytes
// exist at `at`.
uint32_t le32(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

bool parse_parameters(const std::string& b, std::map<std::string, std::string>* out) {
    out->clear();
    // A dump has at least a 32-byte header; the stream count sits at offset 8 and the directory
    // offset at 12.
    if (b.size() < 32 || le32(b, 0) != 0x504D444Du) return false;
    const uint64_t count = le32(b, 8), dir = le32(b, 12);
    // Each directory entry is 12 bytes (type, size, offset), so the whole directory must fit: with
    // dir 32 in a 100-byte dump, there can be at most (100 - 32) / 12 = 5 entries.
    if (dir > b.size() || count > (b.size() - dir) / 12) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = size_t(dir + 12 * i);
        // Only the first parameter stream is read, since the loop returns on it.
        if (le32(b, at) != vh_crash_parameter_stream) continue;
        const uint64_t size = le32(b, at + 4), rva = le32(b, at + 8);
        // The stream must lie inside the file and hold at least its 4-byte pair count.
        if (rva > b.size() || size > b.size() - rva || size < 4) return false;
        uint64_t p = rva + 4;
        const uint64_t end = rva + size;
        const uint32_t n = le32(b, size_t(rva));
        // Each pair is a key and then a value, each a 4-byte length followed by that many bytes.
        // Any length reaching past the stream's end fails the whole parse, and a key seen twice
        // keeps its last value.
        for (uint32_t k = 0; k < n; ++k) {
            std::string kv[2];
            for (std::string& s : kv) {
                if (end - p < 4) return false;
                const uint32_t len = le32(b, size_t(p));
                p += 4;
                if (len > end - p) return false;
                s = b.substr(size_t(p), len);
                p += len;
            }
            (*out)[kv[0]] = kv[1];
        }
        return true;
    }
    // A dump without a parameter stream counts as a failure.
    return false;
}

// A form field name goes into a header line: printable ASCII without quotes.
bool field_name_ok(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    return true;
}

// A dump's file name as the multipart header carries it: a quote, a
// backslash and control bytes (CR and LF would end the header line) are
// percent-encoded, so no name can add a header or a part of its own.
std::string header_file_name(const std::string& name) {
    static const char k_hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        // For example, a name a"b goes out as a%22b and a newline as %0A; every other byte,
        // non-ASCII ones included, passes unchanged.
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            out.push_back('%');
            out.push_back(k_hex[c >> 4]);
            out.push_back(k_hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

std::string random_boundary() {
    static const char k_digits[] = "0123456789abcdef";
    std::random_device rd;
    std::string b = "----vantrel-crash-";
    // 24 hex digits of 4 random bits each make the boundary unlikely to occur by chance inside a
    // dump.
    for (int i = 0; i < 24; ++i) b.push_back(k_digits[rd() & 15]);
    return b;
}

std::string multipart_body(const std::map<std::string, std::string>& params, const std::string& file_name,
                           const std::string& dump, std::string* boundary) {
    for (;;) {
        const std::string b = random_boundary();
        std::string body;
        size_t fields = 0;
        for (const auto& p : params) {
            // Names that cannot sit in a header line are dropped, and so is the file field's own
            // name, so a recorded parameter cannot add a second file part.
            if (!field_name_ok(p.first) || p.first == "upload_file_minidump") continue;
            ++fields;
            body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + p.first + "\"\r\n\r\n" + p.second + "\r\n";
        }
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"" +
                header_file_name(file_name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        body += dump;
        body += "\r\n--" + b + "--\r\n";
        // The boundary must not occur inside a part; a fresh one is drawn if it does.
        size_t hits = 0;
        // The boundary rightly appears once per text field, once before the file and once in the
        // closing line: with 3 fields that is exactly 5 hits. Stepping by at + 1 also counts any
        // stray copy.
        for (size_t at = body.find(b); at != std::string::npos; at = body.find(b, at + 1)) ++hits;
        if (hits == fields + 2) {
            *boundary = b;
            return body;
        }
    }
}

// Guards g_uploader, g_told_unusable, and the installing and uninstalling of the handler.
std::mutex g_start_mutex;
tellum_crash_uploader* g_uploader = nullptr;
bool g_told_unusable = false;  // the unusable dump folder was named this run

// Why the dump folder could not be used. A link there is never followed:
// the dumps in it are deleted and sent.
std::string unusable_why(const std::string& folder) {
    struct stat st;
    // lstat does not follow a link, so a link in the folder's place is reported as not a folder.
    if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return "not a folder";
    return "cannot be made";
}

}  // namespace

bool tellum_crash_read_parameters(const std::string& dump, std::map<std::string, std::string>* out) {
    std::string bytes;
    if (!read_file(dump, &bytes)) return false;
    return parse_parameters(bytes, out);
}

bool tellum_crash_parse_parameters(const std::string& bytes, std::map<std::string, std::string>* out) {
    return parse_parameters(bytes, out);
}

const char* const tellum_crash_device_keys[6] = {"idfa",  "app_build",   "app_version",
                                                 "model", "system_name", "system_version"};

bool tellum_crash_reporter_start(const std::string& app_id, const std::string& machine_key,
                                 const std::function<std::string(const std::string& key)>& device_value,
                                 const tellum_crash_options& base) {
    tellum_crash_options o = base;
    o.parameters["appid"] = app_id;
    // An empty machine key leaves the parameter out, for tellum_crash_add_upload_parameter to add
    // later.
    if (!machine_key.empty()) o.parameters["key"] = machine_key;
    for (const char* key : tellum_crash_device_keys) {
        // Without a device_value callback, every device parameter is left out.
        const std::string v = device_value ? device_value(key) : std::string();
        if (!v.empty()) o.parameters[key] = v;
    }
    return tellum_crash_start(o);
}

bool tellum_crash_start_with(const std::map<std::string, std::string>& parameters,
                             const tellum_crash_options& base) {
    tellum_crash_options o = base;
    // base's own parameters are replaced, not merged.
    o.parameters = parameters;
    return tellum_crash_start(o);
}

bool tellum_crash_wait_uploads(int64_t timeout_ms) {
    tellum_crash_uploader* up = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_start_mutex);
        up = g_uploader;
    }
    // True at once when no start created an uploader.
    return !up || up->wait(timeout_ms);
}

void tellum_crash_shutdown() {
    tellum_crash_uploader* up = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_start_mutex);
        up = g_uploader;
        g_uploader = nullptr;
        // Clearing this lets the next failed start name its folder in the log again.
        g_told_unusable = false;
        vh_crash_uninstall();
    }
    // Uploads still under way stop; their dumps stay for the next start.
    delete up;
}

void tellum_crash_add_upload_parameter(const std::string& key, const std::string& value) {
    vh_crash_set_parameter(key, value);
}

bool tellum_crash_start(const tellum_crash_options& options) {
    std::lock_guard<std::mutex> lock(g_start_mutex);
    // Whether the handler is already installed decides what happens: only a first call installs it
    // and creates the uploader.
    const bool first = !vh_crash_installed();
    const std::string& folder = options.dump_folder;
    if (first && !vh_crash_install(folder)) {
        // An unusable folder is logged once per run, and not at all when no folder was given.
        if (!g_told_unusable && !folder.empty()) {
            g_told_unusable = true;
            acct_log("tellum: %s: %s; crash dumps are not kept", folder.c_str(), unusable_why(folder).c_str());
        }
        return false;
    }
    // The parameters go to the handler on every successful call, first or not.
    for (const auto& p : options.parameters) vh_crash_set_parameter(p.first, p.second);
    if (!first) return true;
    const std::string& url = options.upload_url;
    // Lives until the game ends, so uploads may finish after the caller moved on.
    g_uploader = new tellum_crash_uploader(folder, url, options.keep);
    g_uploader->start();
    return true;
}

tellum_crash_uploader::tellum_crash_uploader(std::string folder, std::string url, int keep)
    : mfolder(std::move(folder)), murl(std::move(url)), mkeep(keep < 0 ? 0 : keep) {}

// Resetting the transport first means whatever it does while torn down happens while the mutex,
// condition and outcome list still exist. Left to member order alone, those would be destroyed
// before the transport.
tellum_crash_uploader::~tellum_crash_uploader() { mtransport.reset(); }

std::vector<std::string> tellum_crash_uploader::dumps(const std::string& folder) {
    struct entry {
        int64_t mtime_ns;
        std::string name;
    };
    std::vector<entry> found;
    // Never through a link: the dumps listed are deleted and sent.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    // If fdopendir fails, the descriptor is still ours to close; once it succeeds, closedir closes
    // it.
    if (!d && fd >= 0) ::close(fd);
    if (d) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // Hidden names are skipped along with names that lack the dump suffix.
            if (!ends_with(name, vh_crash_dump_suffix) || name[0] == '.') continue;
            struct stat st;
            // lstat keeps links and anything other than regular files out of the list.
            if (lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            found.push_back({int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, name});
        }
        closedir(d);
    }
    // Sorted by oldest modification time first; equal times fall back to the name, so the order is
    // fixed.
    std::sort(found.begin(), found.end(), [](const entry& a, const entry& b) {
        return a.mtime_ns != b.mtime_ns ? a.mtime_ns < b.mtime_ns : a.name < b.name;
    });
    std::vector<std::string> names;
    for (const entry& e : found) names.push_back(e.name);
    return names;
}

int tellum_crash_uploader::start() {
    std::vector<std::string> names = dumps(mfolder);
    // For example, keep 5 with 7 dumps deletes the two oldest, and the rest stay in oldest-first
    // order.
    while (int(names.size()) > mkeep) {
        ::unlink((mfolder + "/" + names.front()).c_str());
        names.erase(names.begin());
    }
    if (names.empty()) return 0;
    // With no URL, or one that acct_url_allowed refuses, the dumps stay on disk for a later start.
    if (murl.empty() || !acct_url_allowed(murl)) {
        acct_log("tellum: %zu crash dump(s) kept: no usable upload URL", names.size());
        return 0;
    }
    // One transport is made on first need and reused by every post.
    if (!mtransport) mtransport.reset(new acct_http_transport());
    int started = 0;
    for (const std::string& name : names) {
        const std::string path = mfolder + "/" + name;
        // A dump the service would never take is deleted, not kept forever.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) > k_max_dump_bytes) {
            ::unlink(path.c_str());
            acct_log("tellum: crash dump deleted: %lld bytes, over the %zu-byte upload limit",
                     (long long)st.st_size, k_max_dump_bytes);
            continue;
        }
        std::string dump;
        // An unreadable dump is skipped and stays in the folder.
        if (!read_file(path, &dump)) continue;
        std::map<std::string, std::string> params;
        // A dump whose parameters cannot be parsed is still sent, with only its file part.
        if (!parse_parameters(dump, &params)) params.clear();  // sent without parameters
        acct_http_request req;
        req.url = murl;
        std::string boundary;
        req.body = multipart_body(params, name, dump, &boundary);
        req.headers.push_back("Content-Type: multipart/form-data; boundary=" + boundary);
        req.timeout_ms = k_upload_timeout_ms;
        {
            // mpending rises before submit because the answer may arrive on the transport's
            // thread, where finish lowers it, before submit returns.
            std::lock_guard<std::mutex> lock(mmutex);
            ++mpending;
        }
        const bool ok = mtransport->submit(req, [this, name, path](const acct_http_response& r) {
            outcome o;
            o.file = name;
            o.error = r.error;
            o.status = r.status;
            // Only a 200 with no transport error deletes the dump, and deleted records whether
            // unlink actually worked.
            if (r.error == ACCT_HTTP_OK && r.status == 200) o.deleted = ::unlink(path.c_str()) == 0;
            finish(o);
        });
        if (ok) {
            ++started;
        } else {
            // A post that never started is taken back out of the count.
            std::lock_guard<std::mutex> lock(mmutex);
            --mpending;
        }
    }
    return started;
}

void tellum_crash_uploader::finish(const outcome& o) {
    // Every outcome without a deleted dump is logged, a 200 whose unlink failed included.
    if (!o.deleted)
        acct_log("tellum: crash dump kept for the next start (transport %d, status %ld)", o.error, o.status);
    std::lock_guard<std::mutex> lock(mmutex);
    moutcomes.push_back(o);
    --mpending;
    mdone.notify_all();
}

bool tellum_crash_uploader::wait(int64_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mmutex);
    // The predicate guards against spurious wakeups and returns true at once when nothing is
    // pending.
    return mdone.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return mpending == 0; });
}

std::vector<tellum_crash_uploader::outcome> tellum_crash_uploader::outcomes() const {
    std::lock_guard<std::mutex> lock(mmutex);
    // Returns a copy taken under the lock, since finish appends to the list from the transport's
    // thread.
    return moutcomes;
}
