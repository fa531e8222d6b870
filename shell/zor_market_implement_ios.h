// The store: the engine's market interface over a back end of our own. A
// desktop has no app store, so the back end is chosen per run:
//   "none" (the default): the store knows no product and cannot pay;
//   "sandbox": products and the outcome of each purchase come from the game's
//   "store_sandbox.json"; transactions not yet consumed are kept in
//   "store_sandbox_pending.json" in the data home and offered again at the
//   next start, the way a store keeps an unfinished transaction.
// Two runs of one game may share the data folder. A transaction belongs to
// the run that delivered it until that run ends (each run holds a lock on a
// file of its own in "store_sandbox_runs" while it lives): initialize offers
// only what was open when this run started and no live run has delivered,
// and marks it as this run's, so a game that grants on delivery never grants
// one purchase twice. When that cannot be written (a full disk) it offers
// them only while no other run holds a mark. The runs folder is never
// reached through a link: one where it belongs is refused, and the run then
// marks nothing.
// The run names the back end ($VANTREL_STORE, else the game's "store"
// property in app.properties). Results reach the callbacks on the
// main thread, as events the engine dispatches at its next frame. A product
// request answers on_product(0, id, product), (-1, id, null) for an identity
// the store does not know, and (-2, id, null) when the catalog cannot be read.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/zor_event.h"
#include "engine/core/zor_market_interface.h"
#include "engine/core/zor_market_objects.h"

// One named value table, shared by products and payments.
typedef std::map<std::string, zor_market_value> zor_market_values;

class zor_market_product_implement : public zor_market_product {
public:
    zor_market_product_implement(const std::string& identity, const zor_market_values& values,
                                 const std::string& outcome, int error_code, const std::string& error_desc);
    const char* get_class_name() const override { return "zor_market_product_ios"; }
    zorcstring get_identity() const override { return zorcstring(mid.c_str(), int(mid.size())); }
    const zor_market_value* get_value(const zorcstringref& name) const override;

    const std::string& outcome() const { return moutcome; }
    int error_code() const { return mierror; }
    const std::string& error_desc() const { return merror_desc; }

private:
    std::string mid;
    zor_market_values mvalues;
    std::string moutcome;
    int mierror;
    std::string merror_desc;
};

// One transaction as the store keeps it until it is consumed.
struct zor_market_transaction {
    std::string product_identity;
    std::string payment_identity;
    std::string receipt;
    int status = 0;  // 0 purchasing, 1 purchased, 2 failed, 3 restored, 4 deferred
    int error_code = 0;
    std::string error_desc;
    uint64_t date_ms = 0;
    // The run that delivered it ("": none yet).
    std::string owner;
};

class zor_market_payment_implement : public zor_market_payment {
public:
    explicit zor_market_payment_implement(const zor_market_transaction& t);
    const char* get_class_name() const override { return "zor_market_payment_ios"; }
    zorcstring get_identity() const override;
    const zor_market_value* get_value(const zorcstringref& name) const override;
    const zor_market_transaction& transaction() const { return mt; }

private:
    zor_market_transaction mt;
    zor_market_values mvalues;
};

// Posted by initialize; its invoke calls on_initial(error, isvalidate).
class zor_event_market_initialized : public zor_async_event {
public:
    typedef void (*hook)(int error, bool available);
    zor_event_market_initialized(bool error, bool isvalidate, std::weak_ptr<void> owner, hook* target)
        : mberror(error), mbvalid(isvalidate), mowner(std::move(owner)), mptarget(target) {}
    const char* get_class_name() const override { return "zor_event_market_initialized"; }
    zorcstring to_string() const override;
    zor_event* clone() const override { return new zor_event_market_initialized(mberror, mbvalid, mowner, mptarget); }
    bool equals(const zor_event* other) const override;
    void run() override;

private:
    bool mberror, mbvalid;
    std::weak_ptr<void> mowner;  // the implementation's life token
    hook* mptarget;
};

class zor_market_implement_ios : public zor_market_interface {
public:
    // backend: "none" or "sandbox" (the game's "store" setting, which
    // $VANTREL_STORE overrides); empty: "none".
    zor_market_implement_ios(const std::string& resource_dir, const std::string& data_dir,
                             const std::string& backend = std::string());
    ~zor_market_implement_ios() override;

    int is_valid() override;
    int initialize() override;
    int request_product(const zorcstringref& product_id) override;
    int request_payment(zor_market_product* product) override;
    int request_consume(zor_market_payment* payment) override;
    void reserved_market_op() override {}
    void set_on_initial(zor_market_initial_callback cb) override { mon_initial = cb; }
    void set_on_product(zor_market_product_callback cb) override { mon_product = cb; }
    void set_on_payment(zor_market_payment_callback cb) override { mon_payment = cb; }
    void set_on_consume(zor_market_consume_callback cb) override { mon_consume = cb; }

    const std::string& backend() const { return mbackend; }
    // Transactions delivered and not yet consumed.
    const std::vector<zor_market_transaction>& pending() const { return mpending; }

private:
    // The pending file as read: its transactions, the next id to give, its
    // text, and whether some of it could not be read (a damaged entry is
    // skipped, the others are kept).
    struct pending_list {
        uint64_t next_id = 1;
        std::vector<zor_market_transaction> transactions;
        std::string text;
        bool damaged = false;     // kept aside before the next write
        bool unreadable = false;  // not even read: moved aside whole
    };
    bool sandbox() const { return mbackend == "sandbox"; }
    bool read_pending(pending_list& out) const;
    void load_pending();
    // Reads the file again under its lock, applies change (false: nothing to
    // write) and writes it; false when it was not changed and written.
    bool update_pending(const std::function<bool(pending_list&)>& change);
    // This run's mark (made on first need, under the pending file's lock):
    // false when it cannot be held.
    bool hold_run_mark();
    // The runs folder, opened once and never through a link (-1: missing,
    // or refused as not a folder of its own); create: made when missing.
    // Every mark is made, read and removed relative to it.
    int runs_dir(bool create);
    // Whether the run of that mark is still running; with remove_ended
    // (under the pending file's lock) the marks of runs that ended are
    // removed as they are found.
    bool run_alive(const std::string& mark, bool remove_ended);
    // Looks at every mark; answers whether a run other than this one lives.
    bool sweep_run_marks(bool remove_ended);
    void post(std::function<void()> task);
    void deliver_payment(const zor_market_transaction& t);

    std::string mbackend;
    std::string mcatalog_path;
    std::string mpending_path;
    std::string mruns_dir;
    std::string mrun_mark;  // "" until this run delivers a transaction
    int mrun_fd = -1;       // the mark's file, locked while this run lives
    int mruns_fd = -1;      // the runs folder
    bool mruns_refused = false;
    std::vector<zor_market_transaction> mpending;
    std::set<std::string> mloaded;  // payment identities left by earlier runs
    bool mobserving = false;
    std::shared_ptr<int> mlife;  // events hold it weakly: none runs after we are gone
    zor_market_initial_callback mon_initial = nullptr;
    zor_market_product_callback mon_product = nullptr;
    zor_market_payment_callback mon_payment = nullptr;
    zor_market_consume_callback mon_consume = nullptr;
};
