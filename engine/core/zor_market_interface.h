// Platform in-app store. Results arrive later, on the main thread, through the
// callbacks set here. Products and payments are reference-counted store objects
// (zor_market_objects.h).
#pragma once

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

class zor_market_product;
class zor_market_payment;

// (error flag 0 or 1, payments possible)
typedef void (*zor_market_initial_callback)(int error, bool available);
// (0 with a new product, or -1 with null for an identifier the store reports invalid)
typedef void (*zor_market_product_callback)(int code, const zorcstringref& product_id,
                                            zor_market_product* product);
// (0 with a new payment for every transaction update)
typedef void (*zor_market_payment_callback)(int code, const zorcstringref& product_id,
                                            zor_market_payment* payment);
// (0 when a consumed transaction has been finished)
typedef void (*zor_market_consume_callback)(int code, const zorcstringref& product_id,
                                            const zorcstringref& payment_id);

class zor_market_interface : public zor_sys_interface {
public:
    // is_valid: whether the store can take payments.

    // -1 when the store cannot start; otherwise posts the market-initialised event
    // to the engine queue and answers 0.
    virtual int initialize() = 0;
    virtual int request_product(const zorcstringref& product_id) = 0;
    virtual int request_payment(zor_market_product* product) = 0;
    virtual int request_consume(zor_market_payment* payment) = 0;
    virtual void reserved_market_op() = 0;
    virtual void set_on_initial(zor_market_initial_callback callback) = 0;
    virtual void set_on_product(zor_market_product_callback callback) = 0;
    virtual void set_on_payment(zor_market_payment_callback callback) = 0;
    virtual void set_on_consume(zor_market_consume_callback callback) = 0;
};
