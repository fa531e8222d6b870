// The web surface behind the account client's pages: load a URL with a
// time-out, load an HTML text, close; it reports did_start, did_finish and
// did_fail. The recording back end (the default, and the one tests drive)
// keeps what it was asked and reports only when told to; a back end that
// shows real pages is made by the factory the shell installs.
//
// Remote pages carry the player's token, so navigation is limited: https to
// the hosts the client is configured with (plain http only to a listed
// loopback host, for tests), never file: or any other scheme, and no user
// name or password in the URL.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/zui_types.h"

struct acct_settings;

class zui_image;

struct web_surface_events {
    std::function<void()> did_start;
    std::function<void()> did_finish;
    std::function<void(const std::string& reason)> did_fail;
};

class web_surface {
public:
    virtual ~web_surface() {}
    virtual void load(const std::string& url, int timeout_ms) = 0;
    virtual void load_html(const std::string& html) = 0;
    virtual void close() = 0;
    // Where the page is, in user-view points, and whether it shows (for back
    // ends that put a real page there).
    virtual void set_rect(const zui_rect& user_rect, bool visible) {
        (void)user_rect;
        (void)visible;
    }
    // The page's own size in points (the view's bounds: the page is laid
    // out at this size, whatever turns the view on the screen).
    virtual void set_page_size(const zui_size& points) { (void)points; }
    // What shows of the page, to draw over the page view's bounds (null: nothing yet).
    virtual const zui_image* picture() const { return nullptr; }
    // A touch on the page, in points from the page's top left corner.
    enum touch_phase { touch_began, touch_moved, touch_ended, touch_cancelled };
    virtual void touch(touch_phase phase, const zui_point& at) {
        (void)phase;
        (void)at;
    }
    // Typed text for the page's focused field.
    virtual void insert_text(const std::string& text) { (void)text; }
    virtual void delete_backward() {}
    virtual void press_return() {}
    void set_events(web_surface_events e) { mevents = std::move(e); }

protected:
    void report_start() {
        if (mevents.did_start) mevents.did_start();
    }
    void report_finish() {
        if (mevents.did_finish) mevents.did_finish();
    }
    void report_fail(const std::string& reason) {
        if (mevents.did_fail) mevents.did_fail(reason);
    }

private:
    web_surface_events mevents;
};

class web_recording_surface : public web_surface {
public:
    void load(const std::string& url, int timeout_ms) override;
    void load_html(const std::string& html) override;
    void close() override;
    void set_rect(const zui_rect& user_rect, bool visible) override {
        mrect = user_rect;
        mvisible = visible;
    }

    // What it was asked, one line per call: "load URL TIMEOUT", "html TEXT", "close".
    const std::vector<std::string>& calls() const { return mcalls; }
    const std::string& current_url() const { return murl; }
    const zui_rect& rect() const { return mrect; }
    bool visible() const { return mvisible; }
    // Tests play the page's side.
    void start() { report_start(); }
    void finish() { report_finish(); }
    void fail(const std::string& reason) { report_fail(reason); }

    // The recording surface made last (tests reach the page through it).
    static web_recording_surface* last();
    ~web_recording_surface() override;
    web_recording_surface();

private:
    std::vector<std::string> mcalls;
    std::string murl;
    zui_rect mrect;
    bool mvisible = false;
};

// Makes the surface of each new page view (the recording one by default).
typedef std::function<std::unique_ptr<web_surface>()> web_surface_factory;
void web_set_surface_factory(web_surface_factory factory);
std::unique_ptr<web_surface> web_make_surface();

// The navigation rule.
class web_navigation_policy {
public:
    // The hosts pages may come from (lower case, no port).
    void set_hosts(const std::vector<std::string>& hosts);
    const std::vector<std::string>& hosts() const { return mhosts; }
    // Adds the hosts of the game's configured web URLs (user centre, shop,
    // strategy); the launch sets the shared rule's hosts so for each game.
    void add_configured_hosts(const acct_settings& settings);
    // Whether the URL may be loaded; the reason when not.
    bool allowed(const std::string& url, std::string* why = nullptr) const;

    static web_navigation_policy& shared();

private:
    std::vector<std::string> mhosts;
};

// The scheme and host of an absolute URL, lower-cased; false when it has none.
bool web_split_url(const std::string& url, std::string& scheme, std::string& host, bool& has_userinfo);
