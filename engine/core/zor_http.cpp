#include "engine/core/zor_http.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <unordered_map>

#include "engine/core/zor_curl_driver.h"
#include "engine/core/zor_gzip.h"
#include "engine/core/zor_list.h"
#include "engine/core/zor_queue.h"
#include "engine/core/zor_state.h"
#include "engine/core/zor_system_interface.h"

namespace {

int32_t next_request_id();

const int kMaxRunning = 5;
// Requests past this many waiting are refused: a script starting requests in
// a loop meets a refusal instead of growing the queue without end.
const int kMaxWaiting = 4096;
const int kDefaultBody = 1048576;  // body buffer when no length was announced
const int kMaxRedirects = 10;
const int kMaxRetries = 2;  // a partial body is resumed while the count is at most this

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims spaces, tabs, CR and LF from both ends of [*s, *s + *n).
void trim(const char** s, int* n) {
    while (*n > 0 && ascii_space((*s)[0])) {
        ++*s;
        --*n;
    }
    while (*n > 0 && ascii_space((*s)[*n - 1])) --*n;
}

// Copies at most cap - 1 bytes and a NUL.
void copy_field(char* dst, int cap, const char* src, int n) {
    if (n > cap - 1) n = cap - 1;
    if (n > 0) memcpy(dst, src, size_t(n));
    dst[n > 0 ? n : 0] = 0;
}

// zor_str_parse_int over a counted run (at most 15 bytes are looked at).
bool parse_int(const char* s, int n, int* out) {
    char buf[16];
    if (n < 0 || n > 15) return false;
    memcpy(buf, s, size_t(n));
    buf[n] = 0;
    return zor_str_parse_int(buf, out) == 0;
}

// A declared body length: decimal digits only, as many as are sent (anything
// else is a malformed length, refused with the transfer). A value
// past what 64 bits hold reads as the largest one, so a length too large is
// refused the same way whatever its digit count.
bool parse_length(const char* s, int n, int64_t* out) {
    if (n <= 0) return false;
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// A Content-Length against the one the reply already gave (held, -1 when
// none): false for a malformed length or one that disagrees. libcurl reads
// "1e3" or "12 34" as far as its digits go and frames the body by the last of
// several lengths, so either would end a short body as if it were whole.
bool reply_length(const char* s, int n, int64_t held, int64_t* out) {
    return parse_length(s, n, out) && (held < 0 || *out == held);
}

// The integer of a gzip marker header: an optional '-' and decimal digits, as
// many as are sent (none reads as 0). A value past what an int holds reads as
// the largest one, so a source length too large to inflate into still marks
// the body and meets the inflate's cap.
bool parse_marker_int(const char* s, int n, int* out) {
    const bool negative = n > 0 && s[0] == '-';
    if (negative) {
        ++s;
        --n;
    }
    int64_t v = 0;
    if (n > 0 && !parse_length(s, n, &v)) return false;
    if (v > INT32_MAX) v = INT32_MAX;
    *out = negative ? -int(v) : int(v);
    return true;
}

}  // namespace

// ---- zor_http_object ------------------------------------------------------

zor_http_object::zor_http_object()
    : mpbody(nullptr),
      mibody_capacity(0),
      mibody_length(0),
      mowns_body(false),
      mphead(nullptr),
      mptail(nullptr),
      miattr_count(0) {}

zor_http_object::~zor_http_object() {
    free_body();
    for (zor_http_header_attr* a = mphead; a;) {
        zor_http_header_attr* next = a->next;
        delete a;
        a = next;
    }
}

bool zor_http_object::is_safe_header(const zorcstringref& name, const zorcstringref& value) {
    if (name.get_length() <= 0) return false;
    for (int i = 0; i < name.get_length(); ++i) {
        char c = name[i];
        if (c == '\r' || c == '\n' || c == 0 || c == ':') return false;
    }
    for (int i = 0; i < value.get_length(); ++i) {
        char c = value[i];
        if (c == '\r' || c == '\n' || c == 0) return false;
    }
    return true;
}

int zor_http_object::set_attr(const zorcstringref& name, const zorcstringref& value) {
    if (!is_safe_header(name, value)) return 0;
    for (zor_http_header_attr* a = mphead; a; a = a->next) {
        if (a->name.equals(name, false)) {
            a->name = zorcstring(name);
            a->value = zorcstring(value);
            return 1;
        }
    }
    auto* a = new zor_http_header_attr;
    a->name = zorcstring(name);
    a->value = zorcstring(value);
    a->prev = mptail;
    if (mptail) mptail->next = a;
    else mphead = a;
    mptail = a;
    ++miattr_count;
    return 1;
}

zorcstring zor_http_object::get_attr(const zorcstringref& name) const {
    for (zor_http_header_attr* a = mphead; a; a = a->next)
        if (a->name.equals(name, false)) return a->value;
    return zorcstring();
}

void zor_http_object::del_attr(const zorcstringref& name) {
    for (zor_http_header_attr* a = mphead; a;) {
        zor_http_header_attr* next = a->next;
        if (a->name.equals(name, false)) {
            if (a->prev) a->prev->next = a->next;
            else mphead = a->next;
            if (a->next) a->next->prev = a->prev;
            else mptail = a->prev;
            delete a;
            --miattr_count;
        }
        a = next;
    }
}

void zor_http_object::free_body() {
    if (mowns_body) zor_mem_free(mpbody);
    mpbody = nullptr;
    mibody_capacity = 0;
    mibody_length = 0;
    mowns_body = false;
}

int zor_http_object::set_body(void* data, int length, int mode) {
    if (!data || length <= 0) {
        free_body();
        return 1;
    }
    if (mode == 1) {
        void* copy = zor_mem_alloc(uint32_t(length));
        if (!copy) return 0;
        memcpy(copy, data, size_t(length));
        data = copy;
    } else if (mode != 2) {
        return 0;
    }
    free_body();
    mpbody = static_cast<uint8_t*>(data);
    mibody_capacity = length;
    mibody_length = length;
    mowns_body = true;
    return 1;
}

int zor_http_object::reserve_body(int size) {
    free_body();
    if (size > 0) {
        mpbody = static_cast<uint8_t*>(zor_mem_alloc(uint32_t(size)));
        if (!mpbody) return 0;
        mibody_capacity = size;
        mowns_body = true;
    }
    return 1;
}

bool zor_http_object::grow_body(int capacity) {
    if (capacity <= mibody_capacity && mpbody) return true;
    auto* bigger = static_cast<uint8_t*>(zor_mem_alloc(uint32_t(capacity)));
    if (!bigger) return false;
    if (mibody_length > 0) memcpy(bigger, mpbody, size_t(mibody_length));
    int length = mibody_length;
    free_body();
    mpbody = bigger;
    mibody_capacity = capacity;
    mibody_length = length;
    mowns_body = true;
    return true;
}

int zor_http_object::append_body(const void* data, int length) {
    if (length <= 0) return 1;
    if (!mpbody) {
        int cap = mibody_capacity > 0 ? mibody_capacity : kDefaultBody;
        mpbody = static_cast<uint8_t*>(zor_mem_alloc(uint32_t(cap)));
        if (!mpbody) return 0;
        mibody_capacity = cap;
        mibody_length = 0;
        mowns_body = true;
    }
    int room = mibody_capacity - mibody_length;
    if (length > room) {
        if (room > 0) memcpy(mpbody + mibody_length, data, size_t(room));
        mibody_length = mibody_capacity;
        return 0;
    }
    memcpy(mpbody + mibody_length, data, size_t(length));
    mibody_length += length;
    return 1;
}

// ---- requests and responses -------------------------------------------------

zor_http_response::zor_http_response()
    : micode(0),
      micontent_length(0),
      mtransfer_size(0),
      mtransfer_time(0),
      mtransfer_speed(0),
      migzip_length(0),
      mgzip(false),
      mlength_announced(false),
      mlength_last(false),
      mifault(0),
      mresuming(false),
      mresume_checked(false),
      miresume_code(0),
      miresume_start(-1),
      miresume_length(-1) {
    mtext[0] = 0;
    mcontent_type[0] = 0;
    mline[0] = 0;
}

zor_http_request::zor_http_request()
    : miid(next_request_id()),
      mimethod(0),
      mdefault_attrs(false),
      miconnect_timeout(0),
      mitransfer_timeout(0),
      miretry(0),
      mphandler(nullptr),
      mptransfer(nullptr),
      mifailed(0),
      mstopped(false) {}

zor_http_request::~zor_http_request() {
    mpresponse.reset();
    delete mptransfer;
}

int zor_http_request::set_url(const char* url) { return set_url(zorcstringref(url)); }

int zor_http_request::set_url(const zorcstringref& url) {
    if (!url.get_data() || url.get_length() <= 0) murl.clear();
    else murl = zorcstring(url);
    return 1;
}

int zor_http_request::set_method(int method) {
    if (method < METHOD_GET || method > METHOD_HEAD) return 0;
    mimethod = method;
    return 1;
}

// ---- the service ------------------------------------------------------------

namespace {

// The client holds each request it runs, keeps waiting or has stopped inside
// a libcurl callback: the lists own their requests.
struct http_state {
    zor_list<zor_ref<zor_http_request>> running;
    zor_queue<zor_ref<zor_http_request>> waiting;
    // Each waiting request's node, so that the membership test on start and
    // a stop of a waiting request take constant time.
    std::unordered_map<zor_http_request*, zor_queue<zor_ref<zor_http_request>>::node*> waiting_at;
    // Requests stopped while libcurl was calling back: their easy handles
    // leave the multi handle once the perform call has returned.
    zor_list<zor_ref<zor_http_request>> stopped;
    // Made at init, gone at shutdown (its libcurl handle comes at the first
    // transfer); libcurl, once loaded, stays loaded until the process ends.
    zor_curl_multi* multi = nullptr;
    bool started = false;
    int performing = 0;  // depth of multi perform calls (libcurl callbacks run inside)
    zor_system_interface* system = nullptr;
    int max_body = 128 * 1024 * 1024;
    int transfer_ceiling = 600;
    int32_t next_request_id = 0;
};

http_state& svc() {
    static http_state s;
    return s;
}

int32_t next_request_id() { return svc().next_request_id++; }

bool waiting_push(http_state& s, zor_http_request* r) {
    if (!s.waiting.enqueue(zor_ref<zor_http_request>(r))) return false;
    s.waiting_at[r] = s.waiting.get_back();
    return true;
}

// The front waiting request, now held by the caller; empty when none waits.
zor_ref<zor_http_request> waiting_pop(http_state& s) {
    zor_ref<zor_http_request> r;
    if (s.waiting.dequeue(r)) s.waiting_at.erase(r.get());
    return r;
}

// Takes a waiting request out of the queue (and so lets it go); false when it
// was not waiting.
bool waiting_take(http_state& s, zor_http_request* r) {
    auto it = s.waiting_at.find(r);
    if (it == s.waiting_at.end()) return false;
    s.waiting.remove(it->second);
    s.waiting_at.erase(it);
    return true;
}

}  // namespace

// Everything that touches a request's transfer state lives here.
struct zor_http_transfer {
    static int failed(const zor_http_request* r) { return r->mifailed; }

    static zor_http_response_handler* handler_of(zor_http_request* r) {
        return r->mstopped ? nullptr : r->mphandler;
    }

    // ---- header parsing ----

    static bool status_line(const char* line, int n, int* code, const char** reason, int* reason_len) {
        if (n < 8 || strncmp(line, "HTTP/1.", 7) != 0) return false;
        if (line[7] < '0' || line[7] > '9') return false;
        int i = 8;
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        int start = i;
        while (i < n && line[i] >= '0' && line[i] <= '9') ++i;
        if (i == start || i >= n || (line[i] != ' ' && line[i] != '\t')) return false;
        if (!parse_int(line + start, i - start, code)) return false;
        *reason = line + i;
        *reason_len = n - i;
        trim(reason, reason_len);
        return true;
    }

    static size_t on_header(const char* data, size_t total, void* user) {
        auto* request = static_cast<zor_http_request*>(user);
        zor_http_response* resp = request->mpresponse.get();
        if (!resp || request->mstopped) return request->mstopped ? 0 : total;
        int n = total > 5119 ? 5119 : int(total);
        memcpy(resp->mline, data, size_t(n));
        resp->mline[n] = 0;
        const char* line = resp->mline;
        if (n >= 2 && line[0] == '\r' && line[1] == '\n') return total;

        // A line that starts with a space or tab continues the header line
        // before it (an obsolete fold), read as one space and the rest. A
        // Content-Length accepted so far is digits alone, so a fold with
        // anything but white space makes it "5 10", a malformed length, where
        // libcurl frames the body by the first line's "5" and the rest is
        // lost as if the body were whole. A fold of another header is read as
        // it was, as a line of its own.
        if (line[0] == ' ' || line[0] == '\t') {
            if (resp->mlength_last) {
                const char* rest = line;
                int rest_len = n;
                trim(&rest, &rest_len);
                if (rest_len > 0) {
                    resp->mifault = ZOR_CURLE_WEIRD_SERVER_REPLY;
                    return 0;
                }
                return total;
            }
        } else {
            resp->mlength_last = false;
        }

        int code = 0;
        const char* reason = nullptr;
        int reason_len = 0;
        if (strncmp(line, "HTTP/1.", 7) == 0) {
            if (!status_line(line, n, &code, &reason, &reason_len)) return total;
            if (resp->mresuming) {
                // The resumed reply's status and headers only decide whether it
                // continues the body; the response keeps those of the first.
                resp->miresume_code = code;
                resp->miresume_start = -1;
                resp->miresume_length = -1;
                return total;
            }
            resp->micode = code;
            resp->mlength_announced = false;
            if (reason_len > 0) copy_field(resp->mtext, 512, reason, reason_len);
            if (auto* h = handler_of(request))
                h->on_response_code_handler(request, code, reason_len > 0 ? resp->mtext : "");
            return total;
        }

        const char* colon = static_cast<const char*>(memchr(line, ':', size_t(n)));
        if (!colon) return total;
        const char* name = line;
        int name_len = int(colon - line);
        const char* value = colon + 1;
        int value_len = n - name_len - 1;
        trim(&name, &name_len);
        trim(&value, &value_len);
        if (name_len <= 0 || name_len > 127) return total;
        if (value_len > 511) value_len = 511;
        zorcstringref nref(name, name_len);
        zorcstringref vref(value, value_len);

        if (resp->mresuming) {
            int64_t v = 0;
            if (nref.equals("Content-Range", false)) {
                // "bytes START-END/TOTAL"
                if (vref.starts_with("bytes ", false)) {
                    const char* p = value + 6;
                    int left = value_len - 6;
                    int digits = 0;
                    while (digits < left && digits < 18 && p[digits] >= '0' && p[digits] <= '9') ++digits;
                    if (digits > 0 && zor_str_parse_int64(p, digits, &v) == 0) resp->miresume_start = v;
                }
            } else if (nref.equals("Content-Length", false)) {
                int64_t len = 0;
                if (!reply_length(value, value_len, resp->miresume_length, &len)) {
                    resp->mifault = ZOR_CURLE_WEIRD_SERVER_REPLY;
                    return 0;
                }
                resp->miresume_length = len;
                resp->mlength_last = true;
            }
            return total;
        }

        resp->set_attr(nref, vref);
        if (nref.equals("Content-Type", false)) {
            copy_field(resp->mcontent_type, 512, value, value_len);
        } else if (nref.equals("Content-Length", false)) {
            int64_t len = 0;
            if (!reply_length(value, value_len, resp->mlength_announced ? resp->micontent_length : -1, &len)) {
                resp->mifault = ZOR_CURLE_WEIRD_SERVER_REPLY;
                return 0;
            }
            resp->mlength_last = true;
            // The same length again is the one length: its room is made.
            if (!resp->mlength_announced) {
                if (len > svc().max_body) {
                    resp->mifault = ZOR_CURLE_FILESIZE_EXCEEDED;
                    return 0;  // ends the transfer before anything is allocated
                }
                resp->micontent_length = int(len);
                resp->mlength_announced = true;
                if (!resp->reserve_body(int(len))) {
                    resp->mifault = ZOR_CURLE_OUT_OF_MEMORY;
                    return 0;
                }
            }
        } else if (nref.equals("Content-Compress", false)) {
            resp->mgzip = false;
            resp->migzip_length = 0;
            int len = 0;
            if (vref.starts_with("gzip,", false) && parse_marker_int(value + 5, value_len - 5, &len)) {
                resp->mgzip = true;
                resp->migzip_length = len;
            }
        } else if (nref.equals("ce", false)) {
            if (vref.equals("gzip", false)) resp->mgzip = true;
        } else if (nref.equals("srclen", false)) {
            int len = 0;
            resp->migzip_length = parse_marker_int(value, value_len, &len) ? len : kDefaultBody;
        }
        if (auto* h = handler_of(request)) {
            zorcstring n_copy(nref), v_copy(vref);
            h->on_response_attr_handler(request, n_copy.c_str(), v_copy.c_str());
        }
        return total;
    }

    // A resumed reply must continue the body where it stopped (206 from the
    // held length) or resend it whole (200, which restarts the body).
    static bool check_resume(zor_http_response* resp) {
        if (resp->mresume_checked) return resp->mifault == 0;
        resp->mresume_checked = true;
        int held = resp->get_body_length();
        if (resp->miresume_code == 206 && resp->miresume_start == held) return true;
        if (resp->miresume_code == 200) {
            int64_t len = resp->miresume_length;
            if (len > svc().max_body) {
                resp->mifault = ZOR_CURLE_FILESIZE_EXCEEDED;
                return false;
            }
            if (len >= 0) {
                resp->micontent_length = int(len);
                resp->mlength_announced = true;
                if (!resp->reserve_body(int(len))) {
                    resp->mifault = ZOR_CURLE_OUT_OF_MEMORY;
                    return false;
                }
            } else {
                resp->mlength_announced = false;
                resp->reserve_body(0);
            }
            return true;
        }
        resp->mifault = ZOR_CURLE_RANGE_ERROR;
        return false;
    }

    static size_t on_body(const char* data, size_t total, void* user) {
        auto* request = static_cast<zor_http_request*>(user);
        if (request->mstopped) return 0;
        zor_http_response* resp = request->mpresponse.get();
        if (!resp || !data || total == 0) return total;
        if (resp->mresuming && !check_resume(resp)) return 0;
        if (total > size_t(svc().max_body)) {
            resp->mifault = ZOR_CURLE_FILESIZE_EXCEEDED;
            return 0;
        }
        int n = int(total);
        int need = resp->get_body_length() + n;
        if (need < 0 || need > svc().max_body ||
            (resp->mlength_announced && need > resp->micontent_length)) {
            // More than the announced length or the maximum: fail instead of
            // cutting the body.
            resp->mifault = ZOR_CURLE_FILESIZE_EXCEEDED;
            return 0;
        }
        if (!resp->mlength_announced && (!resp->get_body() || need > resp->get_body_capacity())) {
            // No length was announced: 1 MiB first, then doubled up to the maximum.
            int64_t cap = resp->get_body() ? resp->get_body_capacity() : kDefaultBody;
            if (cap > svc().max_body) cap = svc().max_body;
            while (cap < need) cap *= 2;
            if (cap > svc().max_body) cap = svc().max_body;
            if (!resp->grow_body(int(cap))) {
                resp->mifault = ZOR_CURLE_OUT_OF_MEMORY;
                return 0;
            }
        }
        if (!resp->append_body(data, n)) {
            // More than the announced length: fail instead of cutting the body.
            resp->mifault = ZOR_CURLE_FILESIZE_EXCEEDED;
            return 0;
        }
        if (auto* h = handler_of(request))
            h->on_response_body_progress(request, n, resp->get_body_length(), resp->micontent_length);
        return total;
    }

    // ---- attempts ----

    // The client speaks http and https only; the driver refuses the rest
    // of a bad URL (spaces, control characters).
    static bool url_ok(const zorcstring& url, int* code) {
        if (!url.starts_with("http://", false) && !url.starts_with("https://", false)) {
            *code = ZOR_CURLE_UNSUPPORTED_PROTOCOL;
            return false;
        }
        return true;
    }

    static void add_header(std::vector<std::string>& lines, const zorcstringref& name, const zorcstringref& value) {
        if (!zor_http_object::is_safe_header(name, value)) return;
        const int len = name.get_length() + 2 + value.get_length();
        if (len > 2047) return;
        std::string line(name.c_str(), size_t(name.get_length()));
        line += ": ";
        if (value.get_length() > 0) line.append(value.c_str(), size_t(value.get_length()));
        lines.push_back(std::move(line));
    }

    static zorcstring system_value(const char* key) {
        zor_system_interface* sys = svc().system;
        return sys ? sys->get_property(zorcstringref(key)) : zorcstring();
    }

    // One transfer attempt; 0 when ready, else the code to end with.
    static int prepare(zor_http_request* r, bool resume) {
        if (r->murl.is_empty()) return ZOR_CURLE_URL_MALFORMAT;
        int bad = 0;
        if (!url_ok(r->murl, &bad)) return bad;
        zor_curl_request c;
        c.url.assign(r->murl.c_str(), size_t(r->murl.get_length()));
        if (r->mimethod == zor_http_request::METHOD_HEAD) {
            c.method = zor_curl_request::HEAD;
        } else if (r->mimethod == zor_http_request::METHOD_POST) {
            c.method = zor_curl_request::POST;
            c.body = r->get_body();
            c.body_length = r->get_body() ? size_t(r->get_body_length()) : 0;
        }
        if (r->mdefault_attrs) {
            add_header(c.headers, "serial", system_value("device.serial"));
            if (resume) {
                add_header(c.headers, "deviceid", system_value("device.model"));
                add_header(c.headers, "UA", system_value("zor.useragent"));
            } else {
                add_header(c.headers, "deviceid", system_value("device.model"));
                add_header(c.headers, "channel", "10000.1");
            }
            add_header(c.headers, "Cache-Control", "no-cache");
            add_header(c.headers, "Connection", "Keep-Alive");
        }
        for (auto it = r->get_attr_list(); it.is_valid(); it.next())
            add_header(c.headers, zorcstringref(it.get_name()), zorcstringref(it.get_value()));
        c.follow_redirects = true;
        c.connect_timeout_s = r->miconnect_timeout;
        c.timeout_ms = int64_t(svc().transfer_ceiling) * 1000;
        c.low_speed_time_s = r->mitransfer_timeout;
        c.on_body = on_body;
        c.on_header = on_header;
        c.user = r;
        if (resume) c.resume_from = r->mpresponse->get_body_length();
        if (!r->mptransfer) {
            r->mptransfer = new (std::nothrow) zor_curl_transfer;
            if (!r->mptransfer) return ZOR_CURLE_OUT_OF_MEMORY;
            r->mptransfer->user = r;
        }
        if (int code = r->mptransfer->prepare(c)) return code;

        if (resume) {
            zor_http_response* resp = r->mpresponse.get();
            resp->mresuming = true;
            resp->mresume_checked = false;
            resp->miresume_code = 0;
            resp->miresume_start = -1;
            resp->miresume_length = -1;
        } else {
            r->mpresponse.reset(new zor_http_response);
        }
        return 0;
    }

    static void perform() {
        http_state& s = svc();
        if (!s.multi) return;
        ++s.performing;
        s.multi->perform();
        --s.performing;
        if (s.performing == 0) {
            while (auto* n = s.stopped.get_head()) {
                const zor_ref<zor_http_request> r = std::move(n->value);
                s.stopped.remove_node(n);
                s.multi->remove(r->mptransfer);
                r->mstopped = false;
            }
        }
    }

    // Puts a prepared request into the multi handle, or marks it to end with
    // the preparation's error at the next pump.
    static void launch(zor_http_request* r, bool resume) {
        int code = prepare(r, resume);
        if (code == 0 && !svc().multi->add(r->mptransfer)) code = ZOR_CURLE_FAILED_INIT;
        r->mifailed = code;
    }

    static void finish(zor_http_request* r, int result) {
        zor_http_response* resp = r->mpresponse.get();
        if (resp) {
            if (resp->mifault) result = resp->mifault;
            else if (result == 0 && resp->mresuming && !check_resume(resp)) result = resp->mifault;
            if (result == 0 && resp->mgzip) result = inflate(resp);
            resp->mresuming = false;
        }
        if (auto* h = handler_of(r)) h->on_response_end_handler(r, result);
    }

    static int inflate(zor_http_response* resp) {
        int src_len = resp->migzip_length < 1 ? kDefaultBody : resp->migzip_length;
        if (src_len > svc().max_body) return ZOR_CURLE_FILESIZE_EXCEEDED;
        void* out = zor_mem_alloc(uint32_t(src_len));
        if (!out) return ZOR_CURLE_OUT_OF_MEMORY;
        int32_t produced = 0;
        int rc = zor_gzip_inflate(resp->get_body(), resp->get_body_length(), out, src_len, &produced);
        if (rc != ZOR_GZIP_OK || produced <= 0 || produced > src_len) {
            zor_mem_free(out);
            return ZOR_CURLE_BAD_CONTENT_ENCODING;
        }
        resp->set_body(out, produced, 2);
        return 0;
    }

    // Out of the multi handle and the running list, let go; no handler call.
    static bool stop_running(zor_http_request* r) {
        http_state& s = svc();
        auto* node = s.running.find(r);
        if (!node) return false;
        const zor_ref<zor_http_request> held = std::move(node->value);
        s.running.remove_node(node);
        if (s.performing > 0 && r->mptransfer && r->mptransfer->prepared()) {
            // libcurl is calling back: the handle leaves after the perform call.
            r->mstopped = true;
            s.stopped.append(held);
            return true;
        }
        if (s.multi) s.multi->remove(r->mptransfer);
        r->mifailed = 0;
        return true;
    }

    static void read_messages() {
        http_state& s = svc();
        if (!s.multi) return;
        zor_curl_transfer* t = nullptr;
        int result = 0;
        while (s.multi->next_done(&t, &result)) {
            auto* r = static_cast<zor_http_request*>(t->user);
            if (!r || !s.running.contains(r)) continue;
            zor_http_response* resp = r->mpresponse.get();
            if (resp) {
                resp->mtransfer_size = t->downloaded();
                resp->mtransfer_time = t->seconds();
                resp->mtransfer_speed = t->speed();
            }
            if (result == ZOR_CURLE_PARTIAL_FILE && resp && resp->mifault == 0 && resp->get_body_length() > 0 &&
                r->miretry <= kMaxRetries) {
                s.multi->remove(t);
                ++r->miretry;
                launch(r, true);
                if (r->mifailed == 0) perform();
                continue;
            }
            // Out of the client before its end handler runs, so the handler
            // may start the same request again; held across the call.
            const zor_ref<zor_http_request> hold(r);
            stop_running(r);
            finish(r, result);
        }
    }
};

int zor_http_init(zor_system_interface* system) {
    http_state& s = svc();
    if (system) s.system = system;
    if (s.started) return 0;
    s.multi = new (std::nothrow) zor_curl_multi;
    if (!s.multi || !s.multi->ready()) {
        delete s.multi;
        s.multi = nullptr;
        return -1;
    }
    s.started = true;
    return 0;
}

void zor_http_shutdown() {
    http_state& s = svc();
    if (!s.started) return;
    zor_http_cancel_all();
    delete s.multi;
    zor_state_renew(s);
}

int zor_http_start_request(zor_http_request* request) {
    http_state& s = svc();
    if (!request || !s.started || request->get_url().is_empty()) return 0;
    if (s.waiting_at.count(request) || s.running.contains(request) || s.stopped.contains(request)) return 0;
    // Inside a libcurl callback the multi handle takes no new transfer: the
    // request waits for the next pump.
    if (s.running.get_count() >= kMaxRunning || s.performing > 0) {
        if (s.waiting.get_count() >= kMaxWaiting || !waiting_push(s, request)) return 0;
        return 1;
    }
    zor_http_transfer::launch(request, false);
    s.running.append(zor_ref<zor_http_request>(request));
    if (zor_http_transfer::failed(request) == 0) zor_http_transfer::perform();
    return 1;
}

int zor_http_stop_request(zor_http_request* request) {
    http_state& s = svc();
    if (!request) return 0;
    if (zor_http_transfer::stop_running(request)) return 1;
    return waiting_take(s, request) ? 1 : 0;
}

void zor_http_cancel_all() {
    http_state& s = svc();
    while (auto* n = s.running.get_head()) zor_http_transfer::stop_running(n->value.get());
    while (const zor_ref<zor_http_request> r = waiting_pop(s)) continue;
}

void zor_http_update() {
    http_state& s = svc();
    if (!s.started) return;
    zor_http_transfer::read_messages();

    // Requests whose attempt could not be prepared end with that error.
    for (auto* n = s.running.get_head(); n;) {
        auto* next = n->next;
        zor_http_request* r = n->value.get();
        if (int code = zor_http_transfer::failed(r)) {
            const zor_ref<zor_http_request> hold(r);
            zor_http_transfer::stop_running(r);
            zor_http_transfer::finish(r, code);
            next = s.running.get_head();  // the handler may have changed the list
        }
        n = next;
    }

    while (s.running.get_count() < kMaxRunning && !s.waiting.is_empty()) {
        zor_ref<zor_http_request> r = waiting_pop(s);
        zor_http_transfer::launch(r.get(), false);
        s.running.append(r);
    }
    zor_http_transfer::perform();
}

int zor_http_running_count() { return svc().running.get_count(); }
int zor_http_waiting_count() { return svc().waiting.get_count(); }

void zor_http_for_each_request(const zor_object_handler& handler) {
    http_state& s = svc();
    for (auto* n = s.running.get_head(); n; n = n->next) handler.invoke(n->value.get());
    for (auto* n = s.waiting.get_front(); n; n = n->next) handler.invoke(n->value.get());
}

void zor_http_set_max_body(int bytes) {
    if (bytes > 0) svc().max_body = bytes;
}
int zor_http_get_max_body() { return svc().max_body; }

void zor_http_set_transfer_ceiling(int seconds) {
    if (seconds > 0) svc().transfer_ceiling = seconds;
}
int zor_http_get_transfer_ceiling() { return svc().transfer_ceiling; }
