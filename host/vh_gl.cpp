#include "host/vh_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <map>

#include "host/vh_window.h"

namespace {

std::string egl_error(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, eglGetError());
    return buf;
}

EGLDisplay platform_display(EGLenum platform, void* native, const EGLint* attribs = nullptr) {
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get) return EGL_NO_DISPLAY;
    return get(platform, native, attribs);
}

// EGL on a connection of its own to the X server named `name`. On the
// window system's connection, a swap waiting on the server (while it sends
// the frame, for the window's size) reads whatever has arrived into that
// connection's queue, key presses included; the socket then stays quiet, so
// the window system finds them only at its next look, after the keymap they
// were typed in may have changed (vh_window::read_display). The window is
// the server's, drawn on from any connection. The connection and its EGL
// display are opened at the first window on that server and stay, like
// every EGL display here: terminating one unloads Mesa's driver, which
// leaves records of its own behind. EGL_NO_DISPLAY where the connection
// cannot be had or EGL has no XCB platform. Main thread.
EGLDisplay own_x_display(const std::string& name) {
    static std::map<std::string, EGLDisplay> opened;
    const auto found = opened.find(name);
    if (found != opened.end()) return found->second;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(name.c_str(), &screen);
    const EGLint attribs[] = {EGL_PLATFORM_XCB_SCREEN_EXT, screen, EGL_NONE};
    const EGLDisplay dpy =
        xcb_connection_has_error(c) ? EGL_NO_DISPLAY : platform_display(EGL_PLATFORM_XCB_EXT, c, attribs);
    if (dpy == EGL_NO_DISPLAY) {
        xcb_disconnect(c);
        return EGL_NO_DISPLAY;
    }
    opened.emplace(name, dpy);
    return dpy;
}

// The fence entry points, looked up once (null without EGL_KHR_fence_sync).
struct fence_calls {
    PFNEGLCREATESYNCKHRPROC create = nullptr;
    PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
    PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
    fence_calls() {
        create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
        wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
        destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
        if (!create || !wait || !destroy) create = nullptr;
    }
};

const fence_calls& fences() {
    static const fence_calls calls;
    return calls;
}

// A fence and the display it was made on.
struct fence_record {
    EGLDisplay display;
    EGLSyncKHR sync;
};

}  // namespace

void* vh_gl::insert_fence() {
    const fence_calls& f = fences();
    EGLDisplay dpy = eglGetCurrentDisplay();
    if (!f.create || dpy == EGL_NO_DISPLAY) return nullptr;
    EGLSyncKHR sync = f.create(dpy, EGL_SYNC_FENCE_KHR, nullptr);
    if (sync == EGL_NO_SYNC_KHR) return nullptr;
    return new fence_record{dpy, sync};
}

void vh_gl::release_fence(void* fence, bool wait, int wait_ms) {
    auto* record = static_cast<fence_record*>(fence);
    if (!record) return;
    const fence_calls& f = fences();
    if (wait) {
        const EGLTimeKHR ns = EGLTimeKHR(wait_ms < 0 ? 0 : wait_ms) * 1000000;
        const EGLint waited = f.wait(record->display, record->sync, 0, ns);
        if (waited != EGL_CONDITION_SATISFIED_KHR) {
            // A wedged driver: said once; the frame goes on without the wait.
            static std::atomic<bool> told{false};
            if (!told.exchange(true)) {
                if (waited == EGL_TIMEOUT_EXPIRED_KHR)
                    std::fprintf(stderr, "vantrel: a GL fence was not reached in %d ms; not waited for further\n",
                                 wait_ms);
                else
                    std::fprintf(stderr, "vantrel: %s\n", egl_error("eglClientWaitSyncKHR").c_str());
            }
        }
    }
    f.destroy(record->display, record->sync);
    delete record;
}

vh_gl::~vh_gl() { close(); }

void vh_gl::close() {
    EGLDisplay dpy = static_cast<EGLDisplay>(mdisplay);
    if (!dpy) return;
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (msurface) eglDestroySurface(dpy, static_cast<EGLSurface>(msurface));
    if (mrender) eglDestroyContext(dpy, static_cast<EGLContext>(mrender));
    if (mmain) eglDestroyContext(dpy, static_cast<EGLContext>(mmain));
    eglReleaseThread();
    msurface = mrender = mmain = mconfig = nullptr;
    mdisplay = nullptr;
    // The display stays initialised: EGL displays are process-wide and other
    // users (tests' harnesses) may share it.
}

bool vh_gl::open_headless(std::string& error) {
    EGLDisplay dpy = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    if (dpy == EGL_NO_DISPLAY) {
        error = egl_error("surfaceless display");
        return false;
    }
    return open(dpy, false, error);
}

bool vh_gl::open_window_display(vh_window& window, std::string& error) {
    void* xdisplay = nullptr;
    unsigned long xwindow = 0;
    if (!window.x11_handles(xdisplay, xwindow)) {
        error = "the window has no X11 handles";
        return false;
    }
    EGLDisplay dpy = own_x_display(XDisplayString(static_cast<Display*>(xdisplay)));
    // Else on the window system's connection, which still draws.
    if (dpy == EGL_NO_DISPLAY) dpy = platform_display(EGL_PLATFORM_X11_KHR, xdisplay);
    if (dpy == EGL_NO_DISPLAY) {
        error = egl_error("X11 display");
        return false;
    }
    return open(dpy, true, error);
}

bool vh_gl::create_window_surface(vh_window& window, std::string& error) {
    void* xdisplay = nullptr;
    unsigned long xwindow = 0;
    if (!mdisplay || !window.x11_handles(xdisplay, xwindow)) {
        error = "the window has no X11 handles";
        return false;
    }
    EGLDisplay dpy = static_cast<EGLDisplay>(mdisplay);
    EGLNativeWindowType native = static_cast<EGLNativeWindowType>(xwindow);
    EGLSurface s = eglCreateWindowSurface(dpy, static_cast<EGLConfig>(mconfig), native, nullptr);
    if (s == EGL_NO_SURFACE) {
        error = egl_error("eglCreateWindowSurface");
        return false;
    }
    msurface = s;
    return true;
}

bool vh_gl::open(void* display, bool window, std::string& error) {
    EGLDisplay dpy = static_cast<EGLDisplay>(display);
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) {
        error = egl_error("eglInitialize");
        return false;
    }
    mdisplay = dpy;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        error = egl_error("eglBindAPI");
        return false;
    }
    // A window's surface has a depth buffer where one is offered: frames are
    // drawn in depth order into it (zor_glexecute_options::depth_order).
    EGLConfig config = nullptr;
    const auto choose = [&](EGLint depth) {
        const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                  EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_SURFACE_TYPE,
                                  window ? EGL_WINDOW_BIT : 0, EGL_DEPTH_SIZE, depth, EGL_NONE};
        EGLint count = 0;
        return eglChooseConfig(dpy, attribs, &config, 1, &count) && count > 0;
    };
    const bool chosen = window ? choose(16) || choose(0) : choose(0);
    if (!chosen) {
        error = egl_error("eglChooseConfig");
        return false;
    }
    mconfig = config;
    const EGLint ctx[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext main_ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctx);
    if (main_ctx == EGL_NO_CONTEXT) {
        error = egl_error("eglCreateContext (main)");
        return false;
    }
    mmain = main_ctx;
    EGLContext render_ctx = eglCreateContext(dpy, config, main_ctx, ctx);
    if (render_ctx == EGL_NO_CONTEXT) {
        error = egl_error("eglCreateContext (render)");
        return false;
    }
    mrender = render_ctx;
    return true;
}

bool vh_gl::make_main_current() {
    if (!mdisplay || !mmain) return false;
    return eglMakeCurrent(static_cast<EGLDisplay>(mdisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(mmain)) == EGL_TRUE;
}

bool vh_gl::make_render_current() {
    if (!mdisplay || !mrender) return false;
    EGLSurface s = msurface ? static_cast<EGLSurface>(msurface) : EGL_NO_SURFACE;
    return eglMakeCurrent(static_cast<EGLDisplay>(mdisplay), s, s, static_cast<EGLContext>(mrender)) == EGL_TRUE;
}

void vh_gl::release_current() {
    if (!mdisplay) return;
    eglMakeCurrent(static_cast<EGLDisplay>(mdisplay), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
}

bool vh_gl::present() {
    if (!mdisplay || !msurface) return true;
    return eglSwapBuffers(static_cast<EGLDisplay>(mdisplay), static_cast<EGLSurface>(msurface)) == EGL_TRUE;
}

bool vh_gl::surface_size(int& width, int& height) const {
    if (!mdisplay || !msurface) return false;
    EGLint w = 0, h = 0;
    EGLDisplay dpy = static_cast<EGLDisplay>(mdisplay);
    if (!eglQuerySurface(dpy, static_cast<EGLSurface>(msurface), EGL_WIDTH, &w) ||
        !eglQuerySurface(dpy, static_cast<EGLSurface>(msurface), EGL_HEIGHT, &h))
        return false;
    width = w;
    height = h;
    return true;
}
