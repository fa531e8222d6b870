#include "shell/zor_web_surface.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "services/acctkit/ui/web_surface.h"
#include "services/acctkit/ui/zui_draw.h"
#include "services/acctkit/ui/zui_screen.h"
#include "services/acctkit/ui/zui_view.h"
#include "engine/core/zor_json.h"
#include "host/vh_runloop.h"
#include "host/vh_web.h"
#include "platform/zor_service_log.h"
#include "platform/zor_game_folder.h"

namespace {

// How often GTK's events are run while the factory is installed.
const int k_pump_ms = 8;
// A touch that moves less than this (points) is a tap.
const double k_tap_slop = 8;
// Pictures taken again after a load finished: the page's first frame may
// come after the load's end.
const int k_settle_ms[] = {120, 500};

// What install sets and uninstall puts back as new.
struct web_surface_state {
    vh_runloop* loop = nullptr;
    // The pump's token: set while page views with an engine view live; a
    // posted pump whose token expired stops.
    std::shared_ptr<int> pumping;
};
web_surface_state g_state;
// Page views holding an engine view: a count of live views, which outlasts an
// uninstall; the views' ends bring it back to nothing.
int g_engine_views = 0;

void pump_later(std::weak_ptr<int> token) {
    if (!g_state.loop) return;
    g_state.loop->post_after(k_pump_ms, [token] {
        if (token.expired()) return;
        vh_web_pump();
        pump_later(token);
    });
}

// A JavaScript string literal of the text: its JSON string (bytes that are
// not UTF-8 become U+FFFD).
std::string js_string(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(v) ? v : 0.0);
    return buf;
}

class zor_web_surface : public web_surface {
public:
    zor_web_surface() : malive(std::make_shared<int>(0)) {}
    ~zor_web_surface() override {
        forget_picture();
        if (!mview) return;
        mview.reset();
        // The last engine view gone: the pump stops (until a page view opens
        // again) after one more run of GTK's events for the view's teardown.
        if (--g_engine_views == 0) {
            g_state.pumping.reset();
            if (g_state.loop)
                g_state.loop->post_after(k_pump_ms, [] {
                    if (!g_state.pumping) vh_web_pump();
                });
        }
    }

    // The engine's view is made at the first load: a page view that never
    // loads (the web window before it is first shown) costs no web process,
    // and a run that never loads a page never loads the web engine. Where
    // the engine is not available the page records, as a headless run's.
    bool open() {
        if (mview) return true;
        if (mclosed || mrecording) return false;
        std::string why;
        if (!vh_web_available(&why)) {
            static bool told = false;
            if (!told) acct_log("web pages are not shown: %s", why.c_str());
            told = true;
            mrecording.reset(new web_recording_surface());
            mrecording->set_rect(mrect, mvisible);
            return false;
        }
        vh_web_events e;
        e.started = [this] {
            mloading = true;
            report_start();
        };
        e.finished = [this] {
            if (!mloading) return;
            mloading = false;
            report_finish();
            settle();
        };
        e.failed = [this](const std::string& reason) {
            mloading = false;
            acct_log("web page failed: %s", reason.c_str());
            report_fail(reason);
        };
        e.changed = [this] { take_picture(); };
        e.process_gone = [this] {
            // An empty page; the close buttons are zui's and keep working.
            acct_log("web page's process ended");
            forget_picture();
            const bool was_loading = mloading;
            mloading = false;
            if (was_loading) report_fail("the page's process ended");
        };
        e.allow = [](const std::string& url) {
            if (url == "about:blank") return true;
            std::string why;
            if (web_navigation_policy::shared().allowed(url, &why)) return true;
            acct_log("web page refused (%s): %s", why.c_str(), acct_log_safe(url).c_str());
            return false;
        };
        mview = vh_web_view::create(std::move(e), &why);
        if (!mview) {
            acct_log("web page not shown: %s", why.c_str());
            return false;
        }
        ++g_engine_views;
        if (!g_state.pumping) {
            g_state.pumping = std::make_shared<int>(0);
            pump_later(g_state.pumping);
        }
        if (mwidth > 0) mview->set_size(mwidth, mheight, mscale);
        return true;
    }

    void load(const std::string& url, int timeout_ms) override {
        if (!open()) {
            if (mrecording)
                mrecording->load(url, timeout_ms);
            else
                report_fail("no web engine");
            return;
        }
        const int generation = ++mgeneration;
        mloading = true;
        mview->load_uri(url);
        if (timeout_ms <= 0 || !g_state.loop) return;
        std::weak_ptr<int> alive = malive;
        g_state.loop->post_after(timeout_ms, [this, alive, generation] {
            if (alive.expired() || generation != mgeneration || !mloading) return;
            mloading = false;
            mview->stop();
            acct_log("web page timed out");
            report_fail("timed out");
        });
    }

    void load_html(const std::string& html) override {
        if (!open()) {
            if (mrecording)
                mrecording->load_html(html);
            else
                report_fail("no web engine");
            return;
        }
        ++mgeneration;
        mview->load_html(html);
    }

    void close() override {
        if (mrecording) mrecording->close();
        if (mclosed) return;
        mclosed = true;
        mloading = false;
        if (mview) mview->stop();
    }

    void set_rect(const zui_rect& user_rect, bool visible) override {
        mrect = user_rect;
        mvisible = visible;
        if (mrecording) mrecording->set_rect(user_rect, visible);
    }

    void set_page_size(const zui_size& points) override {
        zui_screen* screen = zui_screen::current();
        mscale = screen ? screen->scale() : 1.0;
        const int w = int(std::lround(points.w * mscale)), h = int(std::lround(points.h * mscale));
        if (w <= 0 || h <= 0 || (w == mwidth && h == mheight)) return;
        mwidth = w;
        mheight = h;
        if (!mview) return;
        // One CSS pixel is one point of the view.
        mview->set_size(w, h, mscale);
        // The page is laid out again at the new size a little later: its
        // picture is taken again once it has.
        take_picture();
        settle();
    }

    const zui_image* picture() const override { return mpicture.get(); }

    void touch(touch_phase phase, const zui_point& at) override {
        if (mclosed || !mview) return;
        switch (phase) {
        case touch_began:
            mstart = mlast = at;
            mdragging = false;
            break;
        case touch_moved:
            if (!mdragging && std::hypot(at.x - mstart.x, at.y - mstart.y) >= k_tap_slop) mdragging = true;
            if (mdragging) {
                mview->run_script("window.scrollBy(" + number(mlast.x - at.x) + "," + number(mlast.y - at.y) + ");");
                mlast = at;
            }
            break;
        case touch_ended:
            if (!mdragging) click(at);
            break;
        case touch_cancelled:
            break;
        }
    }

    void insert_text(const std::string& text) override {
        if (!mclosed && mview) mview->run_script("document.execCommand('insertText',false," + js_string(text) + ");");
    }
    void delete_backward() override {
        if (!mclosed && mview) mview->run_script("document.execCommand('delete',false);");
    }
    void press_return() override {
        if (mclosed || !mview) return;
        mview->run_script(
            "(function(){var a=document.activeElement;if(!a)return;"
            "var o={key:'Enter',code:'Enter',keyCode:13,bubbles:true,cancelable:true};"
            "if(!a.dispatchEvent(new KeyboardEvent('keydown',o)))return;"
            "if(a.form){if(a.form.requestSubmit)a.form.requestSubmit();else a.form.submit();}})();");
    }

private:
    void click(const zui_point& at) {
        const std::string x = number(at.x), y = number(at.y);
        mview->run_script("(function(x,y){var e=document.elementFromPoint(x,y);if(!e)return;"
                          "var o={bubbles:true,cancelable:true,clientX:x,clientY:y,view:window,button:0};"
                          "e.dispatchEvent(new MouseEvent('mousedown',o));if(e.focus)e.focus();"
                          "e.dispatchEvent(new MouseEvent('mouseup',o));e.click();})(" +
                          x + "," + y + ");");
    }

    void settle() {
        if (!g_state.loop) return;
        std::weak_ptr<int> alive = malive;
        for (int ms : k_settle_ms)
            g_state.loop->post_after(ms, [this, alive] {
                if (!alive.expired()) take_picture();
            });
    }

    // One picture at a time; a change while one is taken asks for another.
    void take_picture() {
        if (mclosed || !mview || mwidth <= 0) return;
        if (mtaking) {
            mdirty = true;
            return;
        }
        mtaking = true;
        mdirty = false;
        std::weak_ptr<int> alive = malive;
        mview->take_picture([this, alive](int w, int h, std::vector<uint8_t> rgba) {
            if (alive.expired()) return;
            mtaking = false;
            if (w > 0 && h > 0 && !mclosed) {
                forget_picture();
                mpicture = std::make_shared<zui_image>(w, h, std::move(rgba), mscale);
            }
            if (mdirty) take_picture();
        });
    }

    void forget_picture() {
        if (mpicture) zui_render_forget_image(mpicture->serial());
        mpicture.reset();
    }

    std::shared_ptr<int> malive;
    std::unique_ptr<vh_web_view> mview;
    // What stands in for the engine's view when the engine is not available.
    std::unique_ptr<web_recording_surface> mrecording;
    zui_rect mrect;
    bool mvisible = false;
    std::shared_ptr<zui_image> mpicture;
    int mgeneration = 0;
    bool mloading = false, mclosed = false;
    bool mtaking = false, mdirty = false;
    int mwidth = 0, mheight = 0;
    double mscale = 1;
    zui_point mstart, mlast;
    bool mdragging = false;
};

}  // namespace

void zor_web_install(const zor_game* game, vh_runloop* loop) {
    g_state.loop = loop ? loop : vh_runloop::main_loop();
    if (game && !game->folders.data.empty())
        vh_web_set_data_folders(game->folders.data + "/web",
                                game->folders.cache.empty() ? std::string() : game->folders.cache + "/web");
    // The web engine is loaded at a page's first load, not here: most runs
    // never show a page.
    web_set_surface_factory([]() -> std::unique_ptr<web_surface> {
        return std::unique_ptr<web_surface>(new zor_web_surface());
    });
}

void zor_web_uninstall() {
    web_set_surface_factory({});
    g_state = {};
    // The web engine's processes end with the program.
    vh_web_end();
}
