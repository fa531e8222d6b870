#include "engine/core/zor_download.h"

#include <string>

#include "engine/core/zor_file_path.h"
#include "engine/core/zor_queue.h"

namespace {

struct down_queues {
    zor_queue<zor_down_request*> queue[ZOR_DOWN_QUEUES];
    int last_count[ZOR_DOWN_QUEUES] = {0, 0, 0};
};

down_queues& queues() {
    static down_queues* q = new down_queues();
    return *q;
}

bool valid(int queue) { return queue >= 0 && queue < ZOR_DOWN_QUEUES; }

}  // namespace

zor_down_request::zor_down_request(const zorcstringref& url, const zorcstringref& path, zor_down_observer* observer)
    : murl(url), mpath(path), mpobserver(observer) {
    if (mpobserver) mpobserver->retain();
}

zor_down_request::~zor_down_request() {
    // The last request of an observer ends it: it hears once that nothing
    // more will come, then goes.
    if (!mpobserver) return;
    zor_down_observer* o = mpobserver;
    mpobserver = nullptr;
    if (o->get_ref_count() == 1) o->end();
    o->release();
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

void zor_down_drop_owner(void* owner) {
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
    for (auto& q : queues().queue) {
        zor_down_request* r = nullptr;
        while (q.dequeue(r)) delete r;
    }
}

int zor_down_get_last_count(int queue) { return valid(queue) ? queues().last_count[queue] : 0; }

void zor_down_set_last_count(int queue, int count) {
    if (valid(queue)) queues().last_count[queue] = count;
}
