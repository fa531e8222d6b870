#include "host/vh_xshm.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// Errors on the presenter's connection (a segment the server cannot attach,
// a window gone before the presenter) are counted here instead of reaching
// the handler installed before (the window system's, whose default ends the
// program); the others go on to it. One presenter at a time: its connection
// is the one whose errors are counted.
std::atomic<Display*> g_counted{nullptr};
std::atomic<int> g_errors{0};
XErrorHandler g_before = nullptr;

int count_error(Display* display, XErrorEvent* e) {
    if (display == g_counted.load()) {
        g_errors.fetch_add(1);
        return 0;
    }
    return g_before ? g_before(display, e) : 0;
}

Display* dpy(void* d) { return static_cast<Display*>(d); }
XImage* image_of(void* i) { return static_cast<XImage*>(i); }
XShmSegmentInfo* segment_of(void* s) { return static_cast<XShmSegmentInfo*>(s); }

}  // namespace

vh_xshm::~vh_xshm() { close(); }

bool vh_xshm::open(void* display, unsigned long window, std::string& error) {
    close();
    if (!display || !window) {
        error = "no X window";
        return false;
    }
    Display* d = XOpenDisplay(XDisplayString(dpy(display)));
    if (!d) {
        error = "a second connection to the X server cannot be opened";
        return false;
    }
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(d, &major, &minor, &pixmaps)) {
        XCloseDisplay(d);
        error = "the X server has no MIT-SHM";
        return false;
    }
    // Installed on the main thread, which the window system's own handler
    // swaps run on too.
    g_counted.store(d);
    XErrorHandler before = XSetErrorHandler(count_error);
    if (before != count_error) g_before = before;
    mdisplay = d;
    mwindow = window;
    mcompletion = XShmGetEventBase(d) + ShmCompletion;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, static_cast<Window>(window), &attributes)) {
        close();
        error = "the window's attributes cannot be read";
        return false;
    }
    Visual* visual = attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || !visual || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff) {
        close();
        error = "the window's pixels are not 8-bit red, green and blue words";
        return false;
    }
    mvisual = visual;
    mdepth = attributes.depth;
    mgc = XCreateGC(d, static_cast<Window>(window), 0, nullptr);
    // A first image proves the segment can be shared (a remote server
    // cannot attach it) and the words are laid out as written.
    if (!make_image(attributes.width > 0 ? attributes.width : 1, attributes.height > 0 ? attributes.height : 1,
                    error)) {
        close();
        return false;
    }
    return true;
}

void vh_xshm::close() {
    if (!mdisplay) return;
    Display* d = dpy(mdisplay);
    // A put still read by the server: its segment stays until it is done.
    if (mpending) wait_done(1000);
    drop_image();
    if (mgc) XFreeGC(d, static_cast<GC>(mgc));
    mgc = nullptr;
    XCloseDisplay(d);
    g_counted.store(nullptr);
    // The handler before comes back unless another was installed since.
    XErrorHandler now = XSetErrorHandler(g_before);
    if (now != count_error) XSetErrorHandler(now);
    g_before = nullptr;
    mdisplay = nullptr;
    mwindow = 0;
    mvisual = nullptr;
    mpending = false;
}

bool vh_xshm::window_size(int& width, int& height) {
    if (!mdisplay) return false;
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy(mdisplay), static_cast<Window>(mwindow), &root, &x, &y, &w, &h, &border, &depth))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool vh_xshm::make_image(int width, int height, std::string& error) {
    drop_image();
    Display* d = dpy(mdisplay);
    auto* segment = new XShmSegmentInfo();
    XImage* image = XShmCreateImage(d, static_cast<Visual*>(mvisual), static_cast<unsigned>(mdepth), ZPixmap,
                                    nullptr, segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) {
        delete segment;
        error = "the shared image cannot be made";
        return false;
    }
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst || image->bytes_per_line != width * 4) {
        XDestroyImage(image);
        delete segment;
        error = "the window's pixels are not 32-bit B, G, R, X words";
        return false;
    }
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
    segment->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->shmid < 0) {
        XDestroyImage(image);
        delete segment;
        error = "no shared memory segment of the frame's size";
        return false;
    }
    segment->shmaddr = image->data = static_cast<char*>(shmat(segment->shmid, nullptr, 0));
    if (segment->shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(segment->shmid, IPC_RMID, nullptr);
        image->data = nullptr;
        XDestroyImage(image);
        delete segment;
        error = "the shared memory segment cannot be mapped";
        return false;
    }
    segment->readOnly = True;
    const int errors = g_errors.load();
    XShmAttach(d, segment);
    XSync(d, False);
    // Marked for removal at once: the segment goes with the last process
    // that maps it, however this one ends.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (g_errors.load() != errors) {
        shmdt(segment->shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        delete segment;
        error = "the X server cannot attach shared memory (a remote display?)";
        return false;
    }
    mimage = image;
    msegment = segment;
    mwidth = width;
    mheight = height;
    return true;
}

void vh_xshm::drop_image() {
    if (!mimage) return;
    Display* d = dpy(mdisplay);
    XShmSegmentInfo* segment = segment_of(msegment);
    XShmDetach(d, segment);
    XSync(d, False);
    shmdt(segment->shmaddr);
    XImage* image = image_of(mimage);
    image->data = nullptr;
    XDestroyImage(image);
    delete segment;
    mimage = msegment = nullptr;
    mwidth = mheight = 0;
}

bool vh_xshm::wait_done(int wait_ms) {
    Display* d = dpy(mdisplay);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    const int errors = g_errors.load();
    while (mpending) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == mcompletion) mpending = false;
        }
        // A put the server refused (the window went away) completes never.
        if (!mpending || g_errors.load() != errors) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count() > 1000 ? 1000 : left.count()));
    }
    mpending = false;
    return true;
}

uint8_t* vh_xshm::frame(int width, int height, int& stride, int wait_ms) {
    if (!mdisplay || width <= 0 || height <= 0) return nullptr;
    if (mpending && !wait_done(wait_ms)) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::fprintf(stderr, "vantrel: the X server did not take a frame in %d ms; not waited for further\n",
                         wait_ms);
        // The image is written while the server may still read it: at worst
        // a torn frame, never a wait without end.
        mpending = false;
    }
    if (width != mwidth || height != mheight) {
        std::string error;
        if (!make_image(width, height, error)) {
            static std::atomic<bool> told{false};
            if (!told.exchange(true)) std::fprintf(stderr, "vantrel: %s\n", error.c_str());
            return nullptr;
        }
    }
    stride = image_of(mimage)->bytes_per_line;
    return reinterpret_cast<uint8_t*>(image_of(mimage)->data);
}

bool vh_xshm::put(int x, int y, int window_w, int window_h) {
    if (!mdisplay || !mimage) return false;
    Display* d = dpy(mdisplay);
    const Window w = static_cast<Window>(mwindow);
    GC gc = static_cast<GC>(mgc);
    if (window_w > mwidth || window_h > mheight) {
        // The GC's foreground is its default, 0: black in these words.
        XRectangle around[4] = {
            {0, 0, static_cast<unsigned short>(window_w), static_cast<unsigned short>(y > 0 ? y : 0)},
            {0, static_cast<short>(y + mheight), static_cast<unsigned short>(window_w),
             static_cast<unsigned short>(std::max(0, window_h - y - mheight))},
            {0, static_cast<short>(y), static_cast<unsigned short>(x > 0 ? x : 0), static_cast<unsigned short>(mheight)},
            {static_cast<short>(x + mwidth), static_cast<short>(y),
             static_cast<unsigned short>(std::max(0, window_w - x - mwidth)), static_cast<unsigned short>(mheight)}};
        XFillRectangles(d, w, gc, around, 4);
    }
    if (!XShmPutImage(d, w, gc, image_of(mimage), 0, 0, x, y, static_cast<unsigned>(mwidth),
                      static_cast<unsigned>(mheight), True))
        return false;
    XFlush(d);
    mpending = true;
    ++mputs;
    return true;
}
