// MIT-SHM over Xlib: frames put into a window through memory shared with
// the X server. On Mesa's software rasterisers an EGL window surface is
// swapped by sending the whole frame through the X connection's socket
// (a PutImage of every pixel, which the server then reads back out of the
// socket); here the render thread reads its frame into a shared image and
// the server copies it from there with one XShmPutImage.
//
// The presenter keeps an X connection of its own, so the completion events
// of its puts never meet the window system's event loop and the render
// thread never takes the window system's connection lock. Render thread
// only once opened.
#pragma once

#include <cstdint>
#include <string>

class vh_xshm {
public:
    vh_xshm() {}
    ~vh_xshm();
    vh_xshm(const vh_xshm&) = delete;
    vh_xshm& operator=(const vh_xshm&) = delete;

    // Opens a connection to the X server of `display` (an Xlib Display*)
    // for the window `window`; false with a reason when the server has no
    // MIT-SHM, the segment cannot be shared with it (a remote display) or
    // the window's pixels are not 32-bit B, G, R, X words.
    bool open(void* display, unsigned long window, std::string& error);
    // Detaches the shared image and closes the connection; before the window
    // is destroyed.
    void close();
    bool is_open() const { return mdisplay != nullptr; }

    // The window's size in pixels, asked of the server.
    bool window_size(int& width, int& height);

    // The image to write the next frame into, width x height pixels, rows
    // top first, `stride` bytes apart, each pixel the bytes B, G, R, X. The
    // image is made anew when the size changed; before it is handed out the
    // server has finished reading the frame put before (waited up to
    // wait_ms). Null when it cannot be had.
    uint8_t* frame(int width, int height, int& stride, int wait_ms);
    // Puts the frame written into the image on the window, its top left at
    // (x, y); with the window's size given, the window around a frame
    // smaller than it is cleared to black.
    bool put(int x = 0, int y = 0, int window_w = 0, int window_h = 0);

    // Frames put so far.
    int64_t puts() const { return mputs; }

private:
    bool make_image(int width, int height, std::string& error);
    void drop_image();
    bool wait_done(int wait_ms);

    void* mdisplay = nullptr;  // the presenter's own connection
    unsigned long mwindow = 0;
    void* mgc = nullptr;
    void* mvisual = nullptr;
    int mdepth = 0;
    int mcompletion = 0;  // the completion event's type
    // The shared image (an XImage) and its segment (an XShmSegmentInfo).
    void* mimage = nullptr;
    void* msegment = nullptr;
    int mwidth = 0, mheight = 0;
    bool mpending = false;  // a put whose completion has not come yet
    int64_t mputs = 0;
};
