// The store where this platform has none: not valid, every request fails.
// Starts nothing.
#pragma once

#include "engine/core/zor_market_interface.h"

// Each request returns -1, is_valid returns 0, and the callback setters discard their callbacks,
// so nothing is ever answered later.
class zor_market_null : public zor_market_interface {
public:
    int is_valid() override { return 0; }
    // Fails with -1 and sends no initialised event.
    int initialize() override { return -1; }
    int request_product(const zorcstringref&) override { return -1; }
    int request_payment(zor_market_product*) override { return -1; }
    int request_consume(zor_market_payment*) override { return -1; }
    void reserved_market_op() override {}
    void set_on_initial(zor_market_initial_callback) override {}
    void set_on_product(zor_market_product_callback) override {}
    void set_on_payment(zor_market_payment_callback) override {}
    void set_on_consume(zor_market_consume_callback) override {}
};
