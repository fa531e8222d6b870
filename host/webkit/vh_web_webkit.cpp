// The web module: WebKitGTK's view in an offscreen GTK window, the one unit
// that talks to WebKitGTK and GTK, built as a shared module of its own that
// the program loads when it first shows a page (host/vh_web_module.h).
#include "host/vh_web_module.h"

#include <EGL/egl.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// For the whole process: GTK cannot be set up twice, and the web context,
// once made over its data folders, stays.
struct webkit_state {
    // Whether GTK opened its display: 0 not tried, 1 yes, -1 no.
    int gtk = 0;
    std::string gtk_why;
    std::string data_folder, cache_folder;
    WebKitWebContext* context = nullptr;
};
webkit_state g_webkit;

// A script the page runs at its start: it tells the view when what shows
// may have changed (the document, a script's change, a scroll, a new size
// of the view), at most
// once an animation frame.
const char* const k_change_script =
    "(function(){var due=false;function tell(){if(due)return;due=true;"
    "requestAnimationFrame(function(){due=false;try{window.webkit.messageHandlers.vtchanged.postMessage(0);}"
    "catch(e){}});}"
    "new MutationObserver(tell).observe(document,{subtree:true,childList:true,attributes:true,characterData:true});"
    "window.addEventListener('scroll',tell,true);window.addEventListener('load',tell);"
    "window.addEventListener('resize',tell);"
    "document.addEventListener('focusin',tell,true);document.addEventListener('input',tell,true);tell();})();";

// What one web engine process may hold (MB): WebKit frees its caches as a
// process nears it and ends one past it; the program's own watch
// (host/vh_web.cpp) holds the bound when WebKit's check, run on a busy
// process's main thread, comes late.
const unsigned k_process_memory_mb = vh_web_process_memory_mb;
// How often each process checks its size (s).
const double k_memory_poll_s = 0.25;

WebKitMemoryPressureSettings* memory_settings() {
    WebKitMemoryPressureSettings* m = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(m, k_process_memory_mb);
    // Strict first: the conservative threshold must stay below it, and the
    // kill threshold above it.
    webkit_memory_pressure_settings_set_strict_threshold(m, 0.9);
    webkit_memory_pressure_settings_set_conservative_threshold(m, 0.8);
    webkit_memory_pressure_settings_set_kill_threshold(m, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(m, k_memory_poll_s);
    return m;
}

// A script each frame (the page's and every iframe's) runs before anything
// else: it counts the text its document gains (a document that never ends
// grows without bound) and, past k_page_text_limit characters, stops the
// frame's loading and tells the view, which ends the page's process. The
// parser adds text to the last text node it made without a mutation
// record: that node's growth is counted at each record. A page's text,
// laid out, takes about 15 times its characters in memory: 4 M characters
// end a document that never ends well within the process's memory bound.
const long k_page_text_limit = 4L << 20;
std::string size_script() {
    return "(function(){var n=0,limit=" + std::to_string(k_page_text_limit) +
           ",told=false,last=null,had=0;new MutationObserver(function(rs){if(told)return;"
           "if(last){n+=Math.max(0,last.length-had);had=last.length;}"
           "for(var i=0;i<rs.length;i++){var a=rs[i].addedNodes;"
           "for(var j=0;j<a.length;j++){if(a[j].nodeType!==3)continue;last=a[j];had=last.length;n+=had;}}"
           "if(n>limit){told=true;window.stop();"
           "try{window.webkit.messageHandlers.vttoolarge.postMessage(n);}catch(e){}}})"
           ".observe(document,{subtree:true,childList:true});})();";
}

WebKitWebContext* context() {
    if (g_webkit.context) return g_webkit.context;
    // Before the first data manager: the network process's bound.
    WebKitMemoryPressureSettings* memory = memory_settings();
    webkit_website_data_manager_set_memory_pressure_settings(memory);
    WebKitWebsiteDataManager* data = nullptr;
    if (!g_webkit.data_folder.empty()) {
        const std::string cache = g_webkit.cache_folder.empty() ? g_webkit.data_folder + "/cache" : g_webkit.cache_folder;
        data = webkit_website_data_manager_new("base-data-directory", g_webkit.data_folder.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
        WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
        const std::string jar = g_webkit.data_folder + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(cookies, jar.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    } else {
        // No folder: nothing is kept on disk.
        data = webkit_website_data_manager_new_ephemeral();
    }
    g_webkit.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    webkit_web_context_set_cache_model(g_webkit.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return g_webkit.context;
}

// The engine's GL context stays current on the main thread across the web
// engine's calls: WebKit's UI side may make an EGL context of its own
// current there.
class keep_gl_context {
public:
    keep_gl_context()
        : mdisplay(eglGetCurrentDisplay()),
          mcontext(eglGetCurrentContext()),
          mdraw(eglGetCurrentSurface(EGL_DRAW)),
          mread(eglGetCurrentSurface(EGL_READ)) {}
    ~keep_gl_context() {
        if (eglGetCurrentContext() == mcontext && eglGetCurrentDisplay() == mdisplay &&
            eglGetCurrentSurface(EGL_DRAW) == mdraw && eglGetCurrentSurface(EGL_READ) == mread)
            return;
        if (mcontext != EGL_NO_CONTEXT && mdisplay != EGL_NO_DISPLAY)
            eglMakeCurrent(mdisplay, mdraw, mread, mcontext);
    }
    keep_gl_context(const keep_gl_context&) = delete;
    keep_gl_context& operator=(const keep_gl_context&) = delete;

private:
    EGLDisplay mdisplay;
    EGLContext mcontext;
    EGLSurface mdraw, mread;
};

bool gtk_available(std::string* why) {
    keep_gl_context keep;
    if (g_webkit.gtk == 0) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            g_webkit.gtk = -1;
            g_webkit.gtk_why = "no display";
        } else {
            // The game's numbers and texts keep the C locale; GTK talks X11
            // like the game's window.
            gtk_disable_setlocale();
            gdk_set_allowed_backends("x11");
            g_webkit.gtk = gtk_init_check(nullptr, nullptr) ? 1 : -1;
            if (g_webkit.gtk < 0) g_webkit.gtk_why = std::string("GTK could not open display ") + display;
        }
    }
    if (g_webkit.gtk < 0 && why) *why = g_webkit.gtk_why;
    return g_webkit.gtk > 0;
}

struct page_state {
    vh_web_events events;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    GCancellable* cancel = nullptr;
    int width = 0, height = 0;
};

struct picture_request {
    GCancellable* cancel;
    vh_web_view::picture_fn done;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* p = static_cast<page_state*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        if (p->events.started) p->events.started();
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (p->events.finished) p->events.finished();
        if (p->events.changed) p->events.changed();
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* p = static_cast<page_state*>(data);
    // A load stopped by a newer one is not a failure of the page.
    if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
    if (error && g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    if (p->events.failed) p->events.failed(error && error->message ? error->message : "load failed");
    // TRUE: no error page of WebKit's own; the view stays as it was.
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* p = static_cast<page_state*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string url = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second window: an allowed link opens in this view.
        webkit_policy_decision_ignore(decision);
        if (p->events.allow && p->events.allow(url)) webkit_web_view_load_uri(p->view, url.c_str());
        return TRUE;
    }
    if (!p->events.allow || !p->events.allow(url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* p = static_cast<page_state*>(data);
    if (p->events.process_gone) p->events.process_gone();
}

void on_too_large(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* p = static_cast<page_state*>(data);
    if (p->events.failed) p->events.failed("the page is larger than its bound");
    // Stopping leaves the network process reading what the server still
    // sends: the page's process ends instead, which ends its loads and frees
    // what it held (the view shows empty, as after a crash).
    webkit_web_view_terminate_web_process(p->view);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* p = static_cast<page_state*>(data);
    if (p->events.changed) p->events.changed();
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no menu
}

void on_picture(GObject* source, GAsyncResult* result, gpointer data) {
    picture_request* req = static_cast<picture_request*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool cancelled = g_cancellable_is_cancelled(req->cancel);
    if (error) g_error_free(error);
    if (!cancelled) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
            cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
            cairo_surface_flush(surface);
            w = cairo_image_surface_get_width(surface);
            h = cairo_image_surface_get_height(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* px = cairo_image_surface_get_data(surface);
            rgba.resize(size_t(w) * size_t(h) * 4);
            for (int y = 0; y < h; ++y) {
                const uint32_t* row = reinterpret_cast<const uint32_t*>(px + size_t(y) * size_t(stride));
                uint8_t* out = &rgba[size_t(y) * size_t(w) * 4];
                for (int x = 0; x < w; ++x) {
                    // Premultiplied native-endian ARGB to straight RGBA.
                    const uint32_t v = row[x];
                    const uint32_t a = v >> 24;
                    uint32_t r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
                    if (a != 0 && a != 255) {
                        r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                        g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                        b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
                    }
                    out[x * 4 + 0] = uint8_t(r);
                    out[x * 4 + 1] = uint8_t(g);
                    out[x * 4 + 2] = uint8_t(b);
                    out[x * 4 + 3] = uint8_t(a);
                }
            }
        }
        if (req->done) req->done(w, h, std::move(rgba));
    }
    if (surface) cairo_surface_destroy(surface);
    g_object_unref(req->cancel);
    delete req;
}

class page : public vh_web_module_page {
public:
    explicit page(page_state* p) : mp(p) {}
    ~page() override {
        keep_gl_context keep;
        page_state* p = mp;
        g_cancellable_cancel(p->cancel);
        g_signal_handlers_disconnect_by_data(p->view, p);
        g_signal_handlers_disconnect_by_data(p->content, p);
        webkit_web_view_stop_loading(p->view);
        webkit_user_content_manager_unregister_script_message_handler(p->content, "vtchanged");
        webkit_user_content_manager_unregister_script_message_handler(p->content, "vttoolarge");
        // The window owns the view; the view's web process ends with it.
        gtk_widget_destroy(p->window);
        g_object_unref(p->content);
        g_object_unref(p->cancel);
        delete p;
    }

    void set_size(int width, int height, double zoom) override {
        keep_gl_context keep;
        if (width <= 0 || height <= 0) return;
        if (width != mp->width || height != mp->height) {
            mp->width = width;
            mp->height = height;
            gtk_widget_set_size_request(GTK_WIDGET(mp->view), width, height);
            // An offscreen window keeps the larger of its default size and
            // its size when it shrinks: both go to the new size.
            gtk_window_set_default_size(GTK_WINDOW(mp->window), width, height);
            gtk_window_resize(GTK_WINDOW(mp->window), width, height);
        }
        if (zoom > 0 && webkit_web_view_get_zoom_level(mp->view) != zoom) webkit_web_view_set_zoom_level(mp->view, zoom);
    }

    void load_uri(const std::string& url) override {
        keep_gl_context keep;
        webkit_web_view_load_uri(mp->view, url.c_str());
    }

    void load_html(const std::string& html) override {
        keep_gl_context keep;
        webkit_web_view_load_html(mp->view, html.c_str(), nullptr);
    }

    void stop() override {
        keep_gl_context keep;
        webkit_web_view_stop_loading(mp->view);
    }

    void run_script(const std::string& script) override {
        keep_gl_context keep;
        webkit_web_view_evaluate_javascript(mp->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    void take_picture(vh_web_view::picture_fn done) override {
        keep_gl_context keep;
        auto* req = new picture_request{G_CANCELLABLE(g_object_ref(mp->cancel)), std::move(done)};
        webkit_web_view_get_snapshot(mp->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, mp->cancel,
                                     on_picture, req);
    }

private:
    page_state* mp;
};

vh_web_module_page* make_page(vh_web_events events, std::string* why) {
    keep_gl_context keep;
    if (!gtk_available(why)) return nullptr;
    page_state* p = new page_state();
    p->events = std::move(events);
    p->cancel = g_cancellable_new();
    p->content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(p->content, "vtchanged");
    g_signal_connect(p->content, "script-message-received::vtchanged", G_CALLBACK(on_message), p);
    WebKitUserScript* script = webkit_user_script_new(k_change_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(p->content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(p->content, "vttoolarge");
    g_signal_connect(p->content, "script-message-received::vttoolarge", G_CALLBACK(on_too_large), p);
    const std::string bound = size_script();
    script = webkit_user_script_new(bound.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(p->content, script);
    webkit_user_script_unref(script);

    p->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "user-content-manager",
                                           p->content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(p->view);
    // Drawn in software: the picture is read back, never composited on screen.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(p->view, "load-changed", G_CALLBACK(on_load_changed), p);
    g_signal_connect(p->view, "load-failed", G_CALLBACK(on_load_failed), p);
    g_signal_connect(p->view, "decide-policy", G_CALLBACK(on_decide_policy), p);
    g_signal_connect(p->view, "web-process-terminated", G_CALLBACK(on_process_terminated), p);
    g_signal_connect(p->view, "context-menu", G_CALLBACK(on_context_menu), p);

    p->window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(p->window), GTK_WIDGET(p->view));
    gtk_window_set_default_size(GTK_WINDOW(p->window), 320, 240);
    gtk_widget_show_all(p->window);
    return new page(p);
}

class webkit_module : public vh_web_module {
public:
    bool available(std::string* why) override { return gtk_available(why); }
    void set_data_folders(const std::string& data, const std::string& cache) override {
        if (g_webkit.context) return;
        g_webkit.data_folder = data;
        g_webkit.cache_folder = cache;
    }
    void pump(int max_rounds) override {
        keep_gl_context keep;
        if (g_webkit.gtk <= 0) return;
        for (int i = 0; i < max_rounds; ++i)
            if (!g_main_context_iteration(nullptr, FALSE)) break;
    }
    vh_web_module_page* create_page(vh_web_events events, std::string* why) override {
        return make_page(std::move(events), why);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vh_web_module* vh_web_module_open(int version) {
    static webkit_module module;
    return version == vh_web_module_version ? &module : nullptr;
}
