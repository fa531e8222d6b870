#include "shell/zor_market_implement_ios.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_atomic_file.h"
#include "engine/core/zor_json.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_time.h"

using json = nlohmann::json;

namespace {

const char k_catalog_file[] = "store_sandbox.json";
const char k_pending_file[] = "store_sandbox_pending.json";
const char k_runs_dir[] = "store_sandbox_runs";
// The store's files are small; anything larger is not one of ours.
const size_t k_max_file_bytes = size_t(4) << 20;

zor_market_value string_value(const std::string& s) {
    zor_market_value v;
    v.kind = zor_market_value::string;
    v.string_value = zorcstring(s.data(), int(s.size()));
    return v;
}
zor_market_value int_value(int32_t n) {
    zor_market_value v;
    v.kind = zor_market_value::integer;
    v.int_value = n;
    return v;
}

std::string json_string(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const zor_market_value* find_value(const zor_market_values& values, const zorcstringref& name) {
    if (!name.get_data()) return nullptr;
    auto it = values.find(std::string(name.get_data(), size_t(name.get_length())));
    return it == values.end() ? nullptr : &it->second;
}

// A task the engine runs at its next frame, on the main thread.
class market_task_event : public zor_async_event {
public:
    explicit market_task_event(std::shared_ptr<std::function<void()>> task) : mtask(std::move(task)) {}
    const char* get_class_name() const override { return "zor_event_market_task"; }
    zorcstring to_string() const override { return zorcstring("zor.event.async.market.task"); }
    zor_event* clone() const override { return new market_task_event(mtask); }
    bool equals(const zor_event* other) const override { return other == this; }
    void run() override {
        if (mtask && *mtask) (*mtask)();
    }

private:
    std::shared_ptr<std::function<void()>> mtask;
};

// Status and error of each scripted purchase outcome.
struct outcome_row {
    const char* name;
    int status;
    int error_code;
    const char* error_desc;
};
const outcome_row k_outcomes[] = {
    {"purchased", 1, 0, ""},
    {"failed", 2, 1, "payment failed"},
    {"cancelled", 2, 2, "payment cancelled"},
    {"deferred", 4, 0, ""},
};

}  // namespace

// ---- products and payments

zor_market_product_implement::zor_market_product_implement(const std::string& identity,
                                                           const zor_market_values& values,
                                                           const std::string& outcome, int error_code,
                                                           const std::string& error_desc)
    : mid(identity), mvalues(values), moutcome(outcome), mierror(error_code), merror_desc(error_desc) {}

const zor_market_value* zor_market_product_implement::get_value(const zorcstringref& name) const {
    return find_value(mvalues, name);
}

zor_market_payment_implement::zor_market_payment_implement(const zor_market_transaction& t) : mt(t) {
    mvalues["product_identity"] = string_value(t.product_identity);
    mvalues["payment_identity"] = string_value(t.payment_identity);
    mvalues["receipt_data"] = string_value(t.receipt);
    mvalues["error_code"] = int_value(t.error_code);
    mvalues["error_desc"] = string_value(t.error_desc);
    zor_market_value date;
    date.kind = zor_market_value::time;
    date.time_value = zor_time(t.date_ms);
    mvalues["date"] = date;
    mvalues["status"] = int_value(t.status);
    mvalues["status_purchased"] = int_value(1);
    mvalues["status_purchasing"] = int_value(0);
    mvalues["status_restored"] = int_value(3);
    mvalues["status_deferred"] = int_value(4);
    mvalues["status_failed"] = int_value(2);
}

zorcstring zor_market_payment_implement::get_identity() const {
    return zorcstring(mt.payment_identity.c_str(), int(mt.payment_identity.size()));
}

const zor_market_value* zor_market_payment_implement::get_value(const zorcstringref& name) const {
    return find_value(mvalues, name);
}

// ---- the initialised event

zorcstring zor_event_market_initialized::to_string() const {
    std::string s = std::string("zor.event.async.market.initialized(err:") + (mberror ? "true" : "false") +
                    ", isvalidate:" + (mbvalid ? "true" : "false") + ")";
    return zorcstring(s.c_str(), int(s.size()));
}

bool zor_event_market_initialized::equals(const zor_event* other) const {
    auto* o = dynamic_cast<const zor_event_market_initialized*>(other);
    return o && o->mberror == mberror && o->mbvalid == mbvalid;
}

void zor_event_market_initialized::run() {
    if (mowner.expired() || !mptarget || !*mptarget) return;
    (*mptarget)(mberror ? 1 : 0, mbvalid);
}

// ---- the store

zor_market_implement_ios::zor_market_implement_ios(const std::string& resource_dir, const std::string& data_dir,
                                                   const std::string& backend)
    : mlife(std::make_shared<int>(0)) {
    mbackend = backend;
    if (mbackend.empty()) mbackend = "none";
    if (mbackend != "sandbox" && mbackend != "none") {
        std::fprintf(stderr, "vantrel: unknown store back end \"%s\": using none\n", mbackend.c_str());
        mbackend = "none";
    }
    mcatalog_path = resource_dir + "/" + k_catalog_file;
    if (!data_dir.empty()) {
        mpending_path = data_dir + "/" + k_pending_file;
        mruns_dir = data_dir + "/" + k_runs_dir;
    }
    if (sandbox()) load_pending();
}

zor_market_implement_ios::~zor_market_implement_ios() {
    if (mrun_fd >= 0) {
        // Under the pending file's lock, as every look at the marks is.
        zor_file_lock lock(mpending_path);
        ::unlinkat(mruns_fd, mrun_mark.c_str(), 0);
        ::close(mrun_fd);
    }
    if (mruns_fd >= 0) ::close(mruns_fd);
}

namespace {

// A mark is a file name of ours: digits, letters and '-' only.
bool plain_mark(const std::string& mark) {
    if (mark.empty() || mark.size() > 64) return false;
    for (char c : mark)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

}  // namespace

int zor_market_implement_ios::runs_dir(bool create) {
    if (mruns_fd >= 0 || mruns_dir.empty() || mruns_refused) return mruns_fd;
    if (create) ::mkdir(mruns_dir.c_str(), 0700);  // an existing one, or a link there, is left as it is
    // Never through a link: the marks are swept, and a sweep that followed
    // one would delete another folder's files.
    mruns_fd = ::open(mruns_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (mruns_fd < 0 && errno != ENOENT) {
        mruns_refused = true;
        std::fprintf(stderr, "vantrel: %s: %s; this run's purchases are not marked as its own\n",
                     mruns_dir.c_str(), errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno));
    }
    return mruns_fd;
}

bool zor_market_implement_ios::hold_run_mark() {
    if (mrun_fd >= 0) return true;
    const int dir = runs_dir(true);
    if (dir < 0) return false;
    static std::atomic<unsigned> serial{0};
    const std::string mark = std::to_string(::getpid()) + "-" + std::to_string(zor_time::now().get_total_ms()) +
                             "-" + std::to_string(++serial);
    const std::string path = mruns_dir + "/" + mark;
    const int fd = ::openat(dir, mark.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "vantrel: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "vantrel: %s: cannot be locked\n", path.c_str());
        ::unlinkat(dir, mark.c_str(), 0);
        ::close(fd);
        return false;
    }
    mrun_fd = fd;
    mrun_mark = mark;
    return true;
}

bool zor_market_implement_ios::run_alive(const std::string& mark, bool remove_ended) {
    if (mrun_fd >= 0 && mark == mrun_mark) return true;
    if (!plain_mark(mark)) return false;
    const int dir = runs_dir(false);
    if (dir < 0) return false;
    const int fd = ::openat(dir, mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;  // its run removed it when it ended
    struct stat st;
    bool alive = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        alive = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // The mark of a run that ended without removing it (it was killed).
    if (!alive && remove_ended) ::unlinkat(dir, mark.c_str(), 0);
    ::close(fd);
    return alive;
}

bool zor_market_implement_ios::sweep_run_marks(bool remove_ended) {
    const int dir = runs_dir(false);
    if (dir < 0) return false;
    // A description of its own: the listing starts at the first entry every time.
    const int list_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
    if (!list) {
        if (list_fd >= 0) ::close(list_fd);
        return false;
    }
    std::vector<std::string> marks;
    while (const dirent* e = ::readdir(list))
        if (plain_mark(e->d_name)) marks.push_back(e->d_name);
    ::closedir(list);
    bool others = false;
    for (const std::string& mark : marks)
        if (run_alive(mark, remove_ended) && mark != mrun_mark) others = true;
    return others;
}

int zor_market_implement_ios::is_valid() { return sandbox() ? 1 : 0; }

void zor_market_implement_ios::post(std::function<void()> task) {
    std::weak_ptr<int> life = mlife;
    auto wrapped = std::make_shared<std::function<void()>>([life, task] {
        if (!life.expired()) task();
    });
    market_task_event e(wrapped);
    zor_engine::get_instance()->send_event(&e);
}

int zor_market_implement_ios::initialize() {
    if (!sandbox()) return -1;
    zor_event_market_initialized e(false, true, mlife, &mon_initial);
    zor_engine::get_instance()->send_event(&e);
    // The observer is registered once; the transactions left unfinished by
    // runs that have ended are offered again then.
    if (!mobserving) {
        mobserving = true;
        // Only what was open when this run started (a purchase this run made
        // was delivered when it was made), is open still, and no live run
        // has delivered (that run's game has it): each becomes this run's.
        std::vector<zor_market_transaction> left;
        bool ran = false, others = false;
        const bool owned = update_pending([this, &left, &ran, &others](pending_list& f) {
            ran = true;
            left.clear();
            std::vector<zor_market_transaction*> mine;
            for (zor_market_transaction& t : f.transactions) {
                if (!mloaded.count(t.payment_identity)) continue;
                if (!t.owner.empty() && run_alive(t.owner, true)) continue;
                mine.push_back(&t);
            }
            others = sweep_run_marks(true);
            const bool marked = !mine.empty() && hold_run_mark();
            for (zor_market_transaction* t : mine) {
                if (marked) t->owner = mrun_mark;
                left.push_back(*t);
            }
            return marked;
        });
        if (!ran) {
            for (const zor_market_transaction& t : mpending)
                if (mloaded.count(t.payment_identity)) left.push_back(t);
            // Not under the file's lock: look, remove nothing.
            others = sweep_run_marks(false);
        }
        // Not marked as this run's when the mark or the file cannot be
        // written (a full disk): offered all the same while no other run of
        // the game lives, so a purchase is never hidden; not while one does,
        // for it may have been offered them as well (the locks of the marks
        // still tell, with no room on the disk).
        if (!owned && !left.empty() && others) {
            std::fprintf(stderr,
                         "vantrel: store: %zu open purchase(s) not offered: this run cannot record them as its "
                         "own while another run of the game is running\n",
                         left.size());
            left.clear();
        }
        for (const zor_market_transaction& t : left) {
            post([this, t] {
                if (!mon_payment) return;
                const zor_ref<zor_market_payment_implement> p(new zor_market_payment_implement(t));
                mon_payment(0, zorcstringref(t.product_identity.c_str(), int(t.product_identity.size())), p.get());
            });
        }
    }
    return 0;
}

int zor_market_implement_ios::request_product(const zorcstringref& product_id) {
    if (!mon_product || !product_id.get_data()) return -1;
    std::string id(product_id.get_data(), size_t(product_id.get_length()));
    std::string catalog = mcatalog_path;
    bool sb = sandbox();
    post([this, id, catalog, sb] {
        if (!mon_product) return;
        zorcstringref ref(id.c_str(), int(id.size()));
        if (!sb) {
            mon_product(-1, ref, nullptr);  // the store knows no product
            return;
        }
        json doc;
        std::string text, why;
        const int err = zor_read_regular_file(catalog, k_max_file_bytes, text);
        if (err != 0) why = "cannot read " + catalog + ": " + std::strerror(err);
        else if (const zor_json_status st = zor_json_parse(text, doc))
            why = catalog + ": " + zor_json_status_text(st);
        else if (!doc.is_object() || !doc.contains("products") || !doc["products"].is_array())
            why = catalog + " holds no \"products\" list";
        if (!why.empty()) {
            // A failed request answers with the failure, never silence.
            std::fprintf(stderr, "vantrel: store catalog: %s\n", why.c_str());
            mon_product(-2, ref, nullptr);
            return;
        }
        const json* found = nullptr;
        for (const json& p : doc["products"])
            if (p.is_object() && json_string(p, "identity") == id) found = &p;
        if (!found) {
            mon_product(-1, ref, nullptr);
            return;
        }
        const json& p = *found;
        zor_market_values values;
        values["currency_code"] = string_value(json_string(p, "currency_code"));
        values["country_code"] = string_value(json_string(p, "country_code"));
        values["identity"] = string_value(id);
        values["language_code"] = string_value(json_string(p, "language_code"));
        values["description"] = string_value(json_string(p, "description"));
        values["title"] = string_value(json_string(p, "title"));
        zor_market_value price;
        price.kind = zor_market_value::number;
        double d = p.contains("price") && p["price"].is_number() ? p["price"].get<double>() : 0.0;
        price.number_value = double(float(d));  // the store's price is single precision
        values["price"] = price;
        std::string outcome = json_string(p, "outcome");
        if (outcome.empty()) outcome = "purchased";
        std::string desc;
        int code = 0;
        for (const outcome_row& r : k_outcomes)
            if (outcome == r.name) {
                code = r.error_code;
                desc = r.error_desc;
            }
        const zor_ref<zor_market_product_implement> product(
            new zor_market_product_implement(id, values, outcome, code, desc));
        mon_product(0, ref, product.get());
    });
    return 0;
}

int zor_market_implement_ios::request_payment(zor_market_product* product) {
    auto* p = dynamic_cast<zor_market_product_implement*>(product);
    if (!mon_payment || !p) return -1;
    if (!sandbox()) {
        std::fprintf(stderr, "vantrel: store: cannot pay\n");
        return -1;
    }
    const outcome_row* row = nullptr;
    for (const outcome_row& r : k_outcomes)
        if (p->outcome() == r.name) row = &r;
    zor_market_transaction t;
    t.product_identity = p->get_identity().c_str() ? p->get_identity().c_str() : "";
    t.date_ms = zor_time::now().get_total_ms();
    // An outcome the file does not name fails: nothing is bought on a guess.
    t.status = row ? row->status : 2;
    t.error_code = row ? row->error_code : 1;
    t.error_desc = row ? row->error_desc : "payment failed";
    // The transaction is recorded before it is reported: a payment that
    // cannot be kept until it is consumed is not made at all.
    const bool recorded = update_pending([this, &t](pending_list& f) {
        // Delivered to this run: no other live run offers it.
        if (!hold_run_mark()) return false;
        t.owner = mrun_mark;
        t.payment_identity = "sandbox-" + std::to_string(t.date_ms) + "-" + std::to_string(f.next_id++);
        if (t.status == 1) {
            json r = {{"sandbox", true}, {"product", t.product_identity}, {"transaction", t.payment_identity}};
            t.receipt = r.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        f.transactions.push_back(t);
        return true;
    });
    if (!recorded) {
        std::fprintf(stderr, "vantrel: store: the purchase could not be recorded; nothing was bought\n");
        return -1;
    }
    post([this, t] { deliver_payment(t); });
    return 0;
}

void zor_market_implement_ios::deliver_payment(const zor_market_transaction& t) {
    if (!mon_payment) return;
    const zor_ref<zor_market_payment_implement> p(new zor_market_payment_implement(t));
    mon_payment(0, zorcstringref(t.product_identity.c_str(), int(t.product_identity.size())), p.get());
}

int zor_market_implement_ios::request_consume(zor_market_payment* payment) {
    auto* p = dynamic_cast<zor_market_payment_implement*>(payment);
    if (!mon_consume || !p || !sandbox()) return -1;
    const std::string id = p->transaction().payment_identity;
    zor_market_transaction t;
    // Another run sharing the data folder may have consumed it meanwhile: the
    // file, read again under the lock, says what is still open.
    const bool done = update_pending([&id, &t](pending_list& f) {
        auto it = f.transactions.begin();
        while (it != f.transactions.end() && it->payment_identity != id) ++it;
        if (it == f.transactions.end()) return false;  // finished already, or never ours
        t = *it;
        f.transactions.erase(it);
        return true;
    });
    if (!done) return -1;
    mon_consume(0, zorcstringref(t.product_identity.c_str(), int(t.product_identity.size())),
                zorcstringref(t.payment_identity.c_str(), int(t.payment_identity.size())));
    return 0;
}

namespace {

// One entry of the pending file, each field checked for its type; false for
// an entry that is not one (it is skipped, the others are kept).
bool read_transaction(const json& j, zor_market_transaction& t) {
    if (!j.is_object()) return false;
    auto text = [&j](const char* key, std::string& out, bool required) {
        auto it = j.find(key);
        if (it == j.end()) return !required;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto whole = [&j](const char* key, int& out, int low, int high) {
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_number_integer()) return false;
        const int64_t v = it->get<int64_t>();
        if (v < low || v > high) return false;
        out = int(v);
        return true;
    };
    t = zor_market_transaction();
    t.status = 2;
    if (!text("product_identity", t.product_identity, true) || !text("payment_identity", t.payment_identity, true) ||
        !text("receipt", t.receipt, false) || !text("error_desc", t.error_desc, false) ||
        !text("owner", t.owner, false) ||
        !whole("status", t.status, 0, 4) || !whole("error_code", t.error_code, INT32_MIN, INT32_MAX))
        return false;
    auto date = j.find("date_ms");
    if (date != j.end()) {
        if (!date->is_number_unsigned()) return false;
        t.date_ms = date->get<uint64_t>();
    }
    return !t.payment_identity.empty();
}

}  // namespace

bool zor_market_implement_ios::read_pending(pending_list& out) const {
    out = pending_list();
    if (mpending_path.empty()) return false;
    json doc;
    const char* why = zor_json_read_object_file(mpending_path, k_max_file_bytes, out.text, doc, &out.unreadable);
    if (!why && doc.is_null()) return true;  // no file yet
    if (!why && doc.contains("transactions") && !doc["transactions"].is_array()) why = "no list of transactions";
    if (why) {
        std::fprintf(stderr, "vantrel: %s: %s\n", mpending_path.c_str(), why);
        out.damaged = true;
        return true;
    }
    auto next = doc.find("next_id");
    if (next != doc.end() && next->is_number_unsigned() && next->get<uint64_t>() > 0)
        out.next_id = next->get<uint64_t>();
    auto list = doc.find("transactions");
    if (list == doc.end()) return true;
    size_t index = 0;
    for (const json& j : *list) {
        zor_market_transaction t;
        if (read_transaction(j, t)) {
            out.transactions.push_back(t);
        } else {
            std::fprintf(stderr, "vantrel: %s: entry %zu is damaged; skipped\n", mpending_path.c_str(), index);
            out.damaged = true;
        }
        ++index;
    }
    return true;
}

void zor_market_implement_ios::load_pending() {
    pending_list f;
    read_pending(f);
    mpending = f.transactions;
    for (const zor_market_transaction& t : mpending) mloaded.insert(t.payment_identity);
}

bool zor_market_implement_ios::update_pending(const std::function<bool(pending_list&)>& change) {
    if (mpending_path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(mpending_path).parent_path(), ec);
    // Read, change and write under the lock, so that a second run sharing
    // the data folder loses nothing of this one's and this one nothing of its.
    zor_file_lock lock(mpending_path);
    if (!lock.held()) {
        std::fprintf(stderr, "vantrel: %s: cannot be locked\n", mpending_path.c_str());
        return false;
    }
    pending_list f;
    if (!read_pending(f)) return false;
    if (!change(f)) return false;
    if (f.damaged) {
        // What could not be read is kept for whoever looks into it.
        const std::string aside = mpending_path + ".bad";
        const int err = f.unreadable ? (zor_keep_aside(mpending_path) ? 0 : errno)
                                     : zor_atomic_write(aside, f.text.data(), f.text.size(), 0600);
        if (err != 0) {
            std::fprintf(stderr, "vantrel: %s: %s\n", aside.c_str(), std::strerror(err));
            return false;
        }
    }
    json list = json::array();
    for (const zor_market_transaction& t : f.transactions)
        list.push_back({{"product_identity", t.product_identity}, {"payment_identity", t.payment_identity},
                        {"receipt", t.receipt}, {"status", t.status}, {"error_code", t.error_code},
                        {"error_desc", t.error_desc}, {"date_ms", t.date_ms}, {"owner", t.owner}});
    json doc = {{"next_id", f.next_id}, {"transactions", list}};
    const std::string text = doc.dump(1, ' ', false, json::error_handler_t::replace);
    if (const int err = zor_atomic_write(mpending_path, text.data(), text.size(), 0600)) {
        std::fprintf(stderr, "vantrel: %s: %s\n", mpending_path.c_str(), std::strerror(err));
        return false;
    }
    mpending = f.transactions;
    return true;
}
