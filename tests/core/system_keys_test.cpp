// Dotted system keys answered through the typed getters of the system
// interface (here the test kit's recording fake).
#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"

namespace {

class SystemKeys : public ::testing::Test {
protected:
    // String getters answer their own name in angle brackets, and numeric getters get fixed values
    // that include 0, -1 and one past the 32-bit range.
    void SetUp() override {
        // Every string getter answers its own name, so the test sees which one ran.
        for (const char* g : {"get_application_name", "get_application_id", "get_version_name", "get_version_code",
                              "get_engine_version", "get_device_name", "get_device_model", "get_device_version",
                              "get_device_mac", "get_device_idfv", "get_device_idfa", "get_device_androidid",
                              "get_device_adid", "get_system_name", "get_system_version", "get_country_code",
                              "get_language_code", "get_currency_code", "get_currency_symbol"})
            sys.answer_text(g, std::string("<") + g + ">");
        // 64000000000 does not fit in 32 bits, so its "k" text shows the value is not narrowed.
        sys.answer("get_disk_total", 64000000000LL);
        sys.answer("get_disk_free", 1024);
        sys.answer("get_card_total", 0);
        sys.answer("get_card_free", 0);
        // A negative value is printed as is, giving "-1k".
        sys.answer("get_memory_total", -1);
        sys.answer("get_memory_free", 7);
        sys.answer("get_memory_used", 5);
    }
    // Wraps the key with zorcstringref and turns the answer into a std::string for comparison.
    std::string property(const char* key) { return vtest::std_string(sys.get_property(zorcstringref(key))); }
    vtest::fake_system_interface sys;
};

TEST_F(SystemKeys, EachKeyAsksItsGetter) {
    struct {
        const char* key;
        const char* getter;
        const char* value;
    } cases[] = {
        {"application.name", "get_application_name", "<get_application_name>"},
        {"application.id", "get_application_id", "<get_application_id>"},
        {"application.version_name", "get_version_name", "<get_version_name>"},
        {"application.version_code", "get_version_code", "<get_version_code>"},
        {"zor.version", "get_engine_version", "<get_engine_version>"},
        {"device.name", "get_device_name", "<get_device_name>"},
        {"device.model", "get_device_model", "<get_device_model>"},
        {"device.version", "get_device_version", "<get_device_version>"},
        {"device.mac", "get_device_mac", "<get_device_mac>"},
        {"device.idfv", "get_device_idfv", "<get_device_idfv>"},
        {"device.idfa", "get_device_idfa", "<get_device_idfa>"},
        {"device.androidid", "get_device_androidid", "<get_device_androidid>"},
        {"device.adid", "get_device_adid", "<get_device_adid>"},
        // Sizes: the byte count in decimal, not divided, then "k".
        {"storage.disk.size", "get_disk_total", "64000000000k"},
        {"storage.disk.free", "get_disk_free", "1024k"},
        {"storage.card.size", "get_card_total", "0k"},
        {"storage.card.free", "get_card_free", "0k"},
        {"storage.memory.total", "get_memory_total", "-1k"},
        {"storage.memory.free", "get_memory_free", "7k"},
        {"system.name", "get_system_name", "<get_system_name>"},
        {"system.version", "get_system_version", "<get_system_version>"},
        {"system.countrycode", "get_country_code", "<get_country_code>"},
        {"system.languagecode", "get_language_code", "<get_language_code>"},
        {"system.currencycode", "get_currency_code", "<get_currency_code>"},
        {"system.currencysymbol", "get_currency_symbol", "<get_currency_symbol>"},
    };
    // Each key must cause exactly one getter call, the named one; get_memory_used is never
    // reached, since "storage.memory.used" is an unknown key.
    for (auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Clearing first makes calls()[0] the getter of this key alone.
        sys.clear_calls();
        EXPECT_EQ(c.value, property(c.key));
        ASSERT_EQ(1u, sys.calls().size());
        EXPECT_EQ(c.getter, sys.calls()[0].op);
    }
}

TEST_F(SystemKeys, UnknownKeysAndVariantsAnswerEmpty) {
    // Keys match byte for byte: any change in case, spaces, tab, a trailing dot, a bare prefix or
    // an empty key answers empty and calls no getter.
    for (const char* key : {"Device.Model", "DEVICE.MODEL", "device.model ", " device.model", "device.model.",
                            "storage.disk.Size", "storage.memory.used", "storage.memory.task", "screen.size",
                            "network.type", "device", "", "zor.version\t"}) {
        SCOPED_TRACE(key);
        sys.clear_calls();
        EXPECT_EQ("", property(key));
        EXPECT_TRUE(sys.calls().empty());
    }
}

TEST_F(SystemKeys, GetterWithoutValueAnswersEmpty) {
    // A fake with no answers set gives an empty string from a text getter and 0 from a size
    // getter, hence "0k".
    vtest::fake_system_interface bare;
    EXPECT_EQ("", vtest::std_string(bare.get_property("device.idfa")));
    EXPECT_EQ("0k", vtest::std_string(bare.get_property("storage.card.size")));
}

TEST_F(SystemKeys, KeyWithAnEmbeddedNulDoesNotMatch) {
    const char bytes[] = "device.model\0x";
    // The length is sizeof - 1 = 14, which includes the NUL and "x", so the key is not the 12-byte
    // "device.model" and matches nothing.
    EXPECT_EQ("", vtest::std_string(sys.get_property(zorcstringref(bytes, int(sizeof bytes) - 1))));
}

}  // namespace
