#include "engine/core/zor_download.h"

#include <string>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_file_path.h"
#include "engine/core/zor_http.h"
#include "engine/core/zor_list.h"
#include "engine/core/zor_queue.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_state.h"

namespace {

struct down_transfer;

struct download_state {
    zor_queue<zor_down_request*> queue[ZOR_DOWN_QUEUES];
    int last_count[ZOR_DOWN_QUEUES] = {0, 0, 0};
    zor_list<down_transfer*> running;
    int next_queue = 0;  // the queue the next free slot serves first
};

download_state& queues() {
    static download_state* q = new download_state();
    return *q;
}

bool valid(int queue) { return queue >= 0 && queue < ZOR_DOWN_QUEUES; }

}  // namespace

zor_down_request::zor_down_request(const zorcstringref& url, const zorcstringref& path, zor_down_observer* observer)
    : murl(url), mpath(path), mpobserver(observer) {}

zor_down_request::~zor_down_request() {
    // The last request of an observer ends it: it hears once that nothing
    // more will come, then goes.
    zor_ref<zor_down_observer> o;
    o.swap(mpobserver);
    if (o && o->get_ref_count() == 1) o->end();
}

bool zor_down_check_path(const zorcstringref& path, zorcstring& canonical) {
    std::string out;
    if (!path.get_data() || !zor_file_normalize(path.get_data(), size_t(path.get_length()), out)) return false;
    if (zor_file_is_readonly(out)) return false;
    canonical = zorcstring(out.c_str(), int(out.size()));
    return true;
}

bool zor_down_has_room(int queue, int n) {
    return valid(queue) && n >= 0 && queues().queue[queue].get_count() <= ZOR_DOWN_MAX_QUEUED - n;
}

bool zor_down_enqueue(int queue, zor_down_request* request) {
    if (!request || !zor_down_has_room(queue, 1)) return false;
    return queues().queue[queue].enqueue(request);
}

zor_down_request* zor_down_take(int queue) {
    zor_down_request* r = nullptr;
    if (valid(queue)) queues().queue[queue].dequeue(r);
    return r;
}

int zor_down_queued_count(int queue) { return valid(queue) ? queues().queue[queue].get_count() : 0; }

static void stop_transfers_of(void* owner, bool all);

void zor_down_drop_owner(void* owner) {
    stop_transfers_of(owner, false);
    for (auto& q : queues().queue) {
        zor_queue<zor_down_request*> kept;
        zor_down_request* r = nullptr;
        while (q.dequeue(r)) {
            if (r->get_observer() && r->get_observer()->get_owner() == owner) delete r;
            else kept.enqueue(r);
        }
        while (kept.dequeue(r)) q.enqueue(r);
    }
}

void zor_down_clear() {
    zor_down_stop_all();
    for (auto& q : queues().queue) {
        zor_down_request* r = nullptr;
        while (q.dequeue(r)) delete r;
    }
    zor_state_renew(queues());
}

int zor_down_get_last_count(int queue) { return valid(queue) ? queues().last_count[queue] : 0; }

void zor_down_set_last_count(int queue, int count) {
    if (valid(queue)) queues().last_count[queue] = count;
}

// ---- the performer ----------------------------------------------------------

namespace {

// The HTTP request of one download.
class down_http_request : public zor_http_request {
public:
    const char* get_class_name() const override { return "zor_down_http_request"; }
};

struct down_transfer : public zor_http_response_handler {
    zor_down_request* request = nullptr;  // owned
    zor_ref<zor_http_request> http;
    int queue = 0;

    int on_response_code_handler(zor_http_request*, int, const char*) override { return 0; }
    int on_response_attr_handler(zor_http_request*, const char*, const char*) override { return 0; }
    int on_response_body_progress(zor_http_request*, int, int received, int total) override {
        zor_ref<zor_down_observer> observer(request->get_observer());
        if (observer) observer->progress(received, total > 0 ? total : 0);
        return 0;
    }
    int on_response_end_handler(zor_http_request*, int result) override;
};

// Out of the running list, the HTTP request given back, the transfer gone.
void drop(down_transfer* t) {
    auto& running = queues().running;
    running.remove(t);
    if (t->http) {
        t->http->set_response_handler(nullptr);
        zor_http_stop_request(t->http.get());
        t->http.reset();
    }
    delete t->request;
    delete t;
}

// Creates the folders above a canonical file path ("/document/a/b/c.png"
// needs "/document/a/b"); the root itself always exists.
bool make_parent(const zorcstring& path) {
    const std::string p(path.c_str(), size_t(path.get_length()));
    const size_t slash = p.rfind('/');
    const size_t root_end = p.find('/', 1);
    if (slash == std::string::npos || slash <= root_end) return true;
    const std::string parent = p.substr(0, slash);
    const zorcstringref ref(parent.c_str(), int(parent.size()));
    return zor_file_exists_folder(ref) || zor_file_create_folder(ref) == 1;
}

int down_transfer::on_response_end_handler(zor_http_request* r, int result) {
    // Out of the slots first: what the observer does next (queue more, say)
    // finds room.
    queues().running.remove(this);
    zor_http_response* response = r->get_response();
    int code = result;
    const uint8_t* bytes = nullptr;
    int length = 0;
    if (code == 0) {
        const int status = response ? response->get_code() : 0;
        if (status < 200 || status >= 300) {
            code = status;
        } else {
            const zor_buffer body(response->get_body(), response->get_body_length(), ZOR_BUFFER_REFX);
            const zorcstring& path = request->get_file_path();
            // The file layer saves no empty file: an empty body is not written.
            const bool written = response->get_body_length() > 0 && make_parent(path) &&
                                 zor_file_save(path, body) == response->get_body_length();
            if (written) {
                bytes = response->get_body();
                length = response->get_body_length();
            } else {
                code = ZOR_DOWN_WRITE_FAILED;
            }
        }
    }
    zor_ref<zor_down_observer> observer(request->get_observer());
    zor_ref<zor_http_request> keep(r);
    if (observer) observer->data(code, request->get_url(), bytes, length);
    // Already out of the running list: drop() only frees.
    drop(this);
    return 0;
}

bool sort_running() {
    for (auto* n = queues().running.get_head(); n; n = n->next)
        if (n->value->queue == ZOR_DOWN_SORT) return true;
    return false;
}

// Starts one request of the queue; false when it had none (or none may start).
bool start_from(int queue) {
    if (queue == ZOR_DOWN_SORT && sort_running()) return false;
    zor_down_request* request = zor_down_take(queue);
    if (!request) return false;
    auto* t = new down_transfer();
    t->request = request;
    t->queue = queue;
    t->http.reset(new down_http_request());
    t->http->set_url(request->get_url());  // every byte: a NUL makes it malformed
    t->http->set_method(zor_http_request::METHOD_GET);
    t->http->set_response_handler(t);
    queues().running.append(t);
    if (!zor_http_start_request(t->http.get())) {
        // No HTTP client to run it: it ends at once with libcurl's
        // "failed to start".
        queues().running.remove(t);
        zor_ref<zor_down_observer> observer(request->get_observer());
        if (observer) observer->data(2, request->get_url(), nullptr, 0);
        drop(t);
    }
    return true;
}

// Whether the HTTP client still holds the request (it may have been
// cancelled from elsewhere, without an end).
struct finder : zor_object {
    const char* get_class_name() const override { return "down_finder"; }
    void seen(void* arg, void*) {
        if (arg == wanted) found = true;
    }
    void* wanted = nullptr;
    bool found = false;
};

bool client_holds(zor_http_request* r) {
    finder f;
    f.wanted = r;
    zor_http_for_each_request(zor_object_handler(&f, static_cast<zor_object_handler::method>(&finder::seen)));
    return f.found;
}

}  // namespace

static void stop_transfers_of(void* owner, bool all) {
    auto& running = queues().running;
    for (auto* n = running.get_head(); n;) {
        down_transfer* t = n->value;
        n = n->next;
        zor_down_observer* o = t->request->get_observer();
        if (all || (o && o->get_owner() == owner)) drop(t);
    }
}

void zor_down_stop_all() { stop_transfers_of(nullptr, true); }

int zor_down_running_count() { return queues().running.get_count(); }

void zor_down_update() {
    auto& q = queues();
    // A transfer the HTTP client dropped without an end (cancelled from
    // elsewhere) fails with "aborted" and gives its slot back.
    for (auto* n = q.running.get_head(); n;) {
        down_transfer* t = n->value;
        n = n->next;
        if (client_holds(t->http.get())) continue;
        q.running.remove(t);
        zor_ref<zor_down_observer> observer(t->request->get_observer());
        if (observer) observer->data(42, t->request->get_url(), nullptr, 0);
        drop(t);
    }
    // Free slots go to the queues in turn, so none waits behind another.
    int idle = 0;
    while (q.running.get_count() < ZOR_DOWN_MAX_RUNNING && idle < ZOR_DOWN_QUEUES) {
        const int queue = q.next_queue;
        q.next_queue = (q.next_queue + 1) % ZOR_DOWN_QUEUES;
        idle = start_from(queue) ? 0 : idle + 1;
    }
}
