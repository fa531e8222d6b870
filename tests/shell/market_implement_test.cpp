// The store implementation itself: refusals without callbacks, the
// initialisation event, products from the sandbox catalog (and a failure
// answered, never silence), and a "none" store that never pays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_ref.h"
#include "testkit.h"
#include "shell/zor_market_implement_ios.h"

namespace {

std::vector<std::string> g_log;
zor_ref<zor_market_product> g_last;

// A zorcstringref with no data becomes an empty string, so a null id or text never reaches the
// std::string pointer constructor.
std::string text(const zorcstringref& s) { return s.get_data() ? std::string(s.get_data(), size_t(s.get_length())) : ""; }

// Each initialisation event is logged as its error code and flag, e.g. "init 0 true", so the tests
// can compare whole event sequences.
void on_initial(int error, bool ok) { g_log.push_back("init " + std::to_string(error) + (ok ? " true" : " false")); }
void on_product(int code, const zorcstringref& id, zor_market_product* p) {
    g_log.push_back("product " + std::to_string(code) + " " + text(id) + (p ? " object" : " null"));
    // The product is held past the callback so the test can read its values and then pay for it
    // with the same object.
    if (p) g_last.reset(p);
}
void on_payment(int code, const zorcstringref& id, zor_market_payment* p) {
    // A missing payment or a payment without a "status" value logs "?" in place of the number.
    const zor_market_value* s = p ? p->get_value("status") : nullptr;
    g_log.push_back("payment " + std::to_string(code) + " " + text(id) + " " + (s ? std::to_string(s->int_value) : "?"));
}
void on_consume(int, const zorcstringref&, const zorcstringref&) { g_log.push_back("consume"); }

// Store results are posted as events, so callbacks run only when this drains the posted queue.
void frame() { zor_engine::get_instance()->dispatch_posted_events(); }

class MarketImplementTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        // Drains anything still posted before the test body starts; any of it that reaches a
        // callback lands in the freshly cleared log.
        frame();
    }
    void TearDown() override {
        // Delivers results still queued while the callbacks and the test's objects are in place,
        // then releases the held product so it does not outlive the test.
        frame();
        g_last.reset();
    }
    // Until these are set the store answers a product request with -1 and does not query the
    // catalog.
    void install(zor_market_implement_ios& m) {
        m.set_on_initial(on_initial);
        m.set_on_product(on_product);
        m.set_on_payment(on_payment);
        m.set_on_consume(on_consume);
    }
    // The sandbox catalog is written under game; data is the second path handed to the store.
    vtest::temp_dir game, data;
};

TEST_F(MarketImplementTest, SandboxRequestsAndTheInitialisationEvent) {
    vtest::write_file(game.file("store_sandbox.json"),
                      R"({"products": [{"identity": "gem", "price": 0.99, "outcome": "mystery"}]})");
    zor_market_implement_ios m(game.path(), data.path(), "sandbox");
    EXPECT_EQ(m.is_valid(), 1);
    EXPECT_EQ(m.request_product("gem"), -1);  // no callback yet: the store is not asked
    install(m);
    // Calling initialize twice succeeds both times, and each call posts its own event: the log
    // below holds two "init 0 true" lines.
    EXPECT_EQ(m.initialize(), 0);
    EXPECT_EQ(m.initialize(), 0);
    EXPECT_EQ(m.request_product("gem"), 0);
    // An identity the catalog lacks is still accepted here; the refusal arrives as code -1 with a
    // null product.
    EXPECT_EQ(m.request_product("nosuch"), 0);
    EXPECT_TRUE(g_log.empty());  // results come at the next frame
    frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"init 0 true", "init 0 true", "product 0 gem object",
                                               "product -1 nosuch null"}));
    ASSERT_NE(g_last.get(), nullptr);
    const zor_market_value* price = g_last->get_value("price");
    ASSERT_NE(price, nullptr);
    // The catalog's 0.99 is stored as the nearest float, and this exact double is that float
    // widened.
    EXPECT_EQ(price->number_value, 0.9900000095367432);
    EXPECT_EQ(g_last->get_value("nothing"), nullptr);
    // An outcome the catalog does not know fails: nothing is bought on a guess.
    g_log.clear();
    EXPECT_EQ(m.request_payment(g_last.get()), 0);
    frame();
    // The request is answered with code 0, and the payment carries status 2 for the unknown
    // outcome.
    EXPECT_EQ(g_log, (std::vector<std::string>{"payment 0 gem 2"}));
}

TEST_F(MarketImplementTest, InitialisedEventText) {
    zor_event_market_initialized a(false, true, std::shared_ptr<int>(), nullptr);
    zor_event_market_initialized b(true, false, std::shared_ptr<int>(), nullptr);
    EXPECT_EQ(text(a.to_string()), "zor.event.async.market.initialized(err:false, isvalidate:true)");
    EXPECT_EQ(text(b.to_string()), "zor.event.async.market.initialized(err:true, isvalidate:false)");
    // clone returns a new heap object that this test owns and deletes; equals compares contents,
    // so the copy matches a and not b.
    zor_event* c = a.clone();
    EXPECT_TRUE(c->equals(&a));
    EXPECT_FALSE(c->equals(&b));
    delete c;
}

TEST_F(MarketImplementTest, DamagedCatalogAnswersTheFailure) {
    // Empty text, an unterminated object, an array in place of an object, and "products" that is
    // not a list.
    for (const char* catalog : {"", "{", "[]", "{\"products\": 4}"}) {
        g_log.clear();
        vtest::write_file(game.file("store_sandbox.json"), catalog);
        zor_market_implement_ios m(game.path(), data.path(), "sandbox");
        install(m);
        // The request is accepted even with a broken catalog; the failure comes back through the
        // callback as -2, distinct from the -1 given for an unknown product.
        EXPECT_EQ(m.request_product("gem"), 0);
        frame();
        // Exactly one answer per request: neither silence nor a repeated callback.
        ASSERT_EQ(g_log.size(), 1u) << catalog;
        EXPECT_EQ(g_log[0], "product -2 gem null") << catalog;
    }
}

TEST_F(MarketImplementTest, NoneNeverPays) {
    vtest::write_file(game.file("store_sandbox.json"),
                      R"({"products": [{"identity": "gem", "price": 1, "outcome": "purchased"}]})");
    zor_market_implement_ios m(game.path(), data.path(), "none");
    install(m);
    // A "none" store reports itself invalid and refuses to initialise, yet still answers each
    // product request with -1 and no object.
    EXPECT_EQ(m.is_valid(), 0);
    EXPECT_EQ(m.initialize(), -1);
    EXPECT_EQ(m.request_product("gem"), 0);
    frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"product -1 gem null"}));
    // A product from another store is not taken either.
    zor_market_implement_ios sandbox(game.path(), data.path(), "sandbox");
    install(sandbox);
    sandbox.request_product("gem");
    frame();
    ASSERT_NE(g_last.get(), nullptr);
    g_log.clear();
    install(m);
    // The payment is refused on the spot and no event is posted, so the next frame logs nothing.
    EXPECT_EQ(m.request_payment(g_last.get()), -1);
    frame();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(MarketImplementTest, NoResultAfterTheStoreIsGone) {
    vtest::write_file(game.file("store_sandbox.json"), R"({"products": [{"identity": "gem"}]})");
    {
        zor_market_implement_ios m(game.path(), data.path(), "sandbox");
        install(m);
        m.initialize();
        // The store is destroyed with its event and product request still queued.
        m.request_product("gem");
    }
    frame();
    // Queued results for a destroyed store reach no callback.
    EXPECT_TRUE(g_log.empty());
}

}  // namespace
