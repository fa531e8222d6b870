// Tool-bar configuration bodies and page-URL parts: any bytes through the
// configuration check and the item table, and as identity and extra
// parameters of a page URL, which must stay escaped and https.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/acctkit/tool_bar_controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tool_bar_controller::environment env;
    env.usercenter_web_url = "https://uc.example.com";
    tool_bar_controller tb(env);
    if (auto pieces = tool_bar_controller::parse_config(bytes)) {
        tb.process_show_items(*pieces);
        for (int id = 0; id < 100; ++id) (void)tb.func_is_enable(id);
    }
    const size_t cut = size / 2;
    tb.set_account(bytes.substr(0, cut));
    tb.add_params(bytes.substr(cut), bytes.substr(0, cut));
    const std::string url = tb.page_url(TOOL_BAR_INFO);
    for (char c : url.substr(url.find('?') == std::string::npos ? url.size() : url.find('?')))
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f || c == '#') __builtin_trap();
    if (url.rfind("https://uc.example.com/page/index.html", 0) != 0) __builtin_trap();
    return 0;
}
