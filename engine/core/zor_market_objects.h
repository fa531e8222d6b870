// The store's product and transaction objects, made by the market platform
// implementation and handed to the market callbacks. Each answers named values.
#pragma once

#include <cstdint>

#include "engine/core/zor_object.h"
#include "engine/core/zor_time.h"
#include "engine/core/zorcstring.h"

// One named value of a product or payment.
struct zor_market_value {
    enum kind_t { none = 0, integer = 1, number = 2, string = 3, time = 4 };
    int kind = none;
    int32_t int_value = 0;
    double number_value = 0;
    zorcstring string_value;
    zor_time time_value{uint64_t(0)};
};

// Names: "identity", "title", "description", "price", "currency_code",
// "country_code", "language_code".
class zor_market_product : public zor_object_ref {
public:
    virtual zorcstring get_identity() const = 0;
    // The value stored under the name, or null for a name it does not have.
    virtual const zor_market_value* get_value(const zorcstringref& name) const = 0;
};

// Names: "product_identity", "payment_identity", "receipt_data", "error_code",
// "error_desc", "date", "status".
class zor_market_payment : public zor_object_ref {
public:
    virtual zorcstring get_identity() const = 0;
    virtual const zor_market_value* get_value(const zorcstringref& name) const = 0;
};
