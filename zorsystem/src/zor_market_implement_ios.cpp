/*
 * Implements a sandbox store driven by files. Products come from store_sandbox.json in the
 * resource folder, and purchases not yet consumed persist in store_sandbox_pending.json in the
 * data folder. Each answer to the script reaches it through post, which wraps a task in a
 * market_task_event sent to the engine and skips the task once the store's life token has expired.
 * request_payment records a transaction, saves the pending list and delivers it, request_consume
 * removes it again, and initialize replays the pending list once. Any back end other than
 * "sandbox" makes the store invalid, so requests fail or answer with no product.
 */
#include "zorsystem/src/zor_market_implement_ios.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_time.h"

using json = nlohmann::json;

namespace {

const char k_catalog_file[] = "store_sandbox.json";
const char k_pending_file[] = "store_sandbox_pending.json";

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

// A missing key or a non-string value yields an empty string rather than throwing, so a malformed
// catalog entry reads as blank fields.
std::string json_string(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const zor_market_value* find_value(const zor_market_values& values, const zorcstringref& name) {
    // Name data that is null finds nothing; otherwise the reference is copied into a std::string
    // key of its stated length.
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
    // A clone shares the same task pointer, so every copy runs the one function; equals holds only
    // for the very same object.
    zor_event* clone() const override { return new market_task_event(mtask); }
    bool equals(const zor_event* other) const override { return other == this; }
    void run() override {
        // An empty shared pointer or an empty function does nothing.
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
// Status codes match the payment's status constants: 1 purchased, 2 failed, 4 deferred. The name
// is matched against a catalog product's "outcome" field.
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
    // The status_* constants are exposed beside the real status so a script can compare against
    // them, e.g. a failed purchase has status 2, equal to status_failed.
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
    // For example, an error-free valid store prints zor.event.async.market.initialized(err:false,
    // isvalidate:true).
    std::string s = std::string("zor.event.async.market.initialized(err:") + (mberror ? "true" : "false") +
                    ", isvalidate:" + (mbvalid ? "true" : "false") + ")";
    return zorcstring(s.c_str(), int(s.size()));
}

bool zor_event_market_initialized::equals(const zor_event* other) const {
    auto* o = dynamic_cast<const zor_event_market_initialized*>(other);
    // Equal only to an event of this type with the same two flags; a null or different event
    // compares unequal.
    return o && o->mberror == mberror && o->mbvalid == mbvalid;
}

void zor_event_market_initialized::run() {
    // Does nothing once the owning store's life token has expired or no initial callback is set,
    // so an event outliving its store never calls into it.
    if (mowner.expired() || !mptarget || !*mptarget) return;
    (*mptarget)(mberror ? 1 : 0, mbvalid);
}

// ---- the store

zor_market_implement_ios::zor_market_implement_ios(const std::string& resource_dir, const std::string& data_dir,
                                                   const std::string& backend)
    : mlife(std::make_shared<int>(0)) {
    mbackend = backend;
    // An empty back end means "none"; any name but "sandbox" or "none" is reported on stderr and
    // treated as "none".
    if (mbackend.empty()) mbackend = "none";
    if (mbackend != "sandbox" && mbackend != "none") {
        std::fprintf(stderr, "vantrel: unknown store back end \"%s\": using none\n", mbackend.c_str());
        mbackend = "none";
    }
    mcatalog_path = resource_dir + "/" + k_catalog_file;
    // Without a data folder mpending_path stays empty, so pending transactions are neither loaded
    // nor saved.
    if (!data_dir.empty()) mpending_path = data_dir + "/" + k_pending_file;
    if (sandbox()) load_pending();
}

zor_market_implement_ios::~zor_market_implement_ios() = default;

int zor_market_implement_ios::is_valid() { return sandbox() ? 1 : 0; }

void zor_market_implement_ios::post(std::function<void()> task) {
    // The task holds only a weak reference to mlife, so a task that runs after the store is
    // destroyed is skipped instead of touching its members.
    std::weak_ptr<int> life = mlife;
    auto wrapped = std::make_shared<std::function<void()>>([life, task] {
        if (!life.expired()) task();
    });
    market_task_event e(wrapped);
    zor_engine::get_instance()->send_event(&e);
}

int zor_market_implement_ios::initialize() {
    // Outside sandbox no initialised event is sent and -1 is returned.
    if (!sandbox()) return -1;
    zor_event_market_initialized e(false, true, mlife, &mon_initial);
    zor_engine::get_instance()->send_event(&e);
    // The observer is registered once; the transactions left unfinished by an
    // earlier run are offered again then.
    if (!mobserving) {
        mobserving = true;
        // Copied so that each posted task captures its transaction by value; each task builds a
        // payment, keeps it retained across the callback and releases it afterwards.
        std::vector<zor_market_transaction> left = mpending;
        for (const zor_market_transaction& t : left) {
            post([this, t] {
                if (!mon_payment) return;
                zor_market_payment_implement* p = new zor_market_payment_implement(t);
                p->retain();
                mon_payment(0, zorcstringref(t.product_identity.c_str(), int(t.product_identity.size())), p);
                p->release();
            });
        }
    }
    return 0;
}

int zor_market_implement_ios::request_product(const zorcstringref& product_id) {
    // Fails at once with -1 when no product callback is set or the id has no data; otherwise the
    // lookup runs later on the main thread and 0 is returned now.
    if (!mon_product || !product_id.get_data()) return -1;
    std::string id(product_id.get_data(), size_t(product_id.get_length()));
    // The catalog path and the sandbox flag are captured by value, so the task uses them as they
    // were at the request.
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
        std::ifstream in(catalog);
        try {
            if (!in) throw std::runtime_error("cannot open " + catalog);
            doc = json::parse(in);
            if (!doc.is_object() || !doc.contains("products") || !doc["products"].is_array())
                throw std::runtime_error(catalog + " holds no \"products\" list");
        } catch (const std::exception& ex) {
            // A failed request answers with the failure, never silence.
            std::fprintf(stderr, "vantrel: store catalog: %s\n", ex.what());
            // -2 signals an unreadable or malformed catalog, distinct from -1 for an unknown
            // product.
            mon_product(-2, ref, nullptr);
            return;
        }
        const json* found = nullptr;
        // With duplicate identities the last matching entry wins.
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
        // A missing or non-numeric price becomes 0. For example, 0.99 is rounded to float and
        // back, giving 0.9900000095367432.
        double d = p.contains("price") && p["price"].is_number() ? p["price"].get<double>() : 0.0;
        price.number_value = double(float(d));  // the store's price is single precision
        values["price"] = price;
        std::string outcome = json_string(p, "outcome");
        // A product without an outcome buys successfully. An unknown outcome name keeps code 0 and
        // an empty description here, while request_payment turns it into a failure.
        if (outcome.empty()) outcome = "purchased";
        std::string desc;
        int code = 0;
        for (const outcome_row& r : k_outcomes)
            if (outcome == r.name) {
                code = r.error_code;
                desc = r.error_desc;
            }
        // Retained for the duration of the callback and released after it.
        auto* product = new zor_market_product_implement(id, values, outcome, code, desc);
        product->retain();
        mon_product(0, ref, product);
        product->release();
    });
    return 0;
}

int zor_market_implement_ios::request_payment(zor_market_product* product) {
    // Only products made by this store are accepted; anything else, or a missing payment callback,
    // returns -1.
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
    // Ids combine the time with a counter that persists in the pending file, e.g. sandbox-1000-7,
    // so two payments in the same millisecond still differ.
    t.payment_identity = "sandbox-" + std::to_string(t.date_ms) + "-" + std::to_string(mnext_id++);
    // An outcome the file does not name fails: nothing is bought on a guess.
    t.status = row ? row->status : 2;
    t.error_code = row ? row->error_code : 1;
    t.error_desc = row ? row->error_desc : "payment failed";
    // Only a purchased transaction gets a receipt: a compact JSON object naming the product and
    // the transaction.
    if (t.status == 1) {
        json r = {{"sandbox", true}, {"product", t.product_identity}, {"transaction", t.payment_identity}};
        t.receipt = r.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    // Saved before delivery, so the payment is already in the pending list if the run ends before
    // the callback; initialize replays it on the next run.
    mpending.push_back(t);
    save_pending();
    post([this, t] { deliver_payment(t); });
    return 0;
}

void zor_market_implement_ios::deliver_payment(const zor_market_transaction& t) {
    if (!mon_payment) return;
    zor_market_payment_implement* p = new zor_market_payment_implement(t);
    p->retain();
    mon_payment(0, zorcstringref(t.product_identity.c_str(), int(t.product_identity.size())), p);
    p->release();
}

int zor_market_implement_ios::request_consume(zor_market_payment* payment) {
    auto* p = dynamic_cast<zor_market_payment_implement*>(payment);
    // Consuming works only in sandbox and only for payments made by this store.
    if (!mon_consume || !p || !sandbox()) return -1;
    const std::string id = p->transaction().payment_identity;
    auto it = mpending.begin();
    while (it != mpending.end() && it->payment_identity != id) ++it;
    if (it == mpending.end()) return -1;  // finished already, or never ours
    // Copied before the erase so the callback's references point into a live object.
    zor_market_transaction t = *it;
    mpending.erase(it);
    save_pending();
    // Unlike product and payment answers, the consume callback runs synchronously, before this
    // method returns.
    mon_consume(0, zorcstringref(t.product_identity.c_str(), int(t.product_identity.size())),
                zorcstringref(t.payment_identity.c_str(), int(t.payment_identity.size())));
    return 0;
}

void zor_market_implement_ios::load_pending() {
    if (mpending_path.empty()) return;
    std::ifstream in(mpending_path);
    if (!in) return;
    try {
        json doc = json::parse(in);
        // next_id is restored only when it is stored as an unsigned number, so ids keep rising
        // across runs.
        if (doc.contains("next_id") && doc["next_id"].is_number_unsigned()) mnext_id = doc["next_id"].get<uint64_t>();
        if (!doc.contains("transactions") || !doc["transactions"].is_array()) return;
        for (const json& j : doc["transactions"]) {
            if (!j.is_object()) continue;
            zor_market_transaction t;
            t.product_identity = json_string(j, "product_identity");
            t.payment_identity = json_string(j, "payment_identity");
            t.receipt = json_string(j, "receipt");
            t.error_desc = json_string(j, "error_desc");
            // A missing status defaults to 2 (failed). Entries without a payment identity are
            // dropped, because consume matches on it.
            t.status = j.value("status", 2);
            t.error_code = j.value("error_code", 0);
            t.date_ms = j.value("date_ms", uint64_t(0));
            if (t.payment_identity.empty()) continue;
            mpending.push_back(t);
        }
    } catch (const std::exception& ex) {
        // The error is only reported; any transactions read before it stay in the list.
        std::fprintf(stderr, "vantrel: %s: %s\n", mpending_path.c_str(), ex.what());
    }
}

bool zor_market_implement_ios::save_pending() const {
    // Returns false without a data path; the callers here ignore the result.
    if (mpending_path.empty()) return false;
    json list = json::array();
    for (const zor_market_transaction& t : mpending)
        list.push_back({{"product_identity", t.product_identity}, {"payment_identity", t.payment_identity},
                        {"receipt", t.receipt}, {"status", t.status}, {"error_code", t.error_code},
                        {"error_desc", t.error_desc}, {"date_ms", t.date_ms}});
    json doc = {{"next_id", mnext_id}, {"transactions", list}};
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(mpending_path).parent_path(), ec);
    // Written aside and renamed, so a crash leaves the old list or the new one.
    const std::string tmp = mpending_path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        // The replace handler substitutes invalid UTF-8 instead of throwing.
        out << doc.dump(1, ' ', false, json::error_handler_t::replace);
        if (!out.good()) return false;
    }
    // A failed rename leaves the .tmp file behind and returns false.
    std::filesystem::rename(tmp, mpending_path, ec);
    return !ec;
}
