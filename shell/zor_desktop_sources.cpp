/*
 * Watches two descriptors on the run loop, route changes and memory pressure, and forwards what
 * they report to the delegate and its engine. start opens each source and registers a watch for
 * it; a source that fails to open is dropped while the other keeps running. The watch callbacks
 * capture this, so stop unwatches both before freeing the sources, and the destructor calls stop.
 * Network events are reduced to changes of type, and memory warnings are spaced by
 * zor_memory_warning_gap_ms.
 */
#include "shell/zor_desktop_sources.h"

#include <chrono>
#include <cstdio>

#include "engine/app/zor_engine.h"
#include "host/vh_netlink.h"
#include "host/vh_pressure.h"
#include "host/vh_runloop.h"
#include "shell/zor_app_delegate.h"

namespace {
int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

zor_desktop_sources::zor_desktop_sources() {}

zor_desktop_sources::~zor_desktop_sources() { stop(); }

void zor_desktop_sources::start(vh_runloop* loop, zor_app_delegate* delegate, const std::string& memory_source) {
    // Null arguments, or a second start while a loop is already held, are ignored.
    if (!loop || !delegate || mloop) return;
    mloop = loop;
    mdelegate = delegate;
    std::string error;
    mroutes.reset(new vh_route_watch());
    if (mroutes->open(&error)) {
        // The current type becomes the baseline, so the first event that keeps it reports nothing.
        mnetwork = mroutes->current();
        mroutes_watch = loop->watch(mroutes->fd(), [this] { on_network(); });
    } else {
        std::fprintf(stderr, "vantrel: network changes are not followed: %s\n", error.c_str());
        mroutes.reset();
    }
    mpressure.reset(new vh_memory_pressure());
    if (mpressure->open(memory_source, &error)) {
        mpressure_watch = loop->watch(mpressure->fd(), [this] { on_memory(); },
                                      mpressure->urgent() ? vh_runloop::urgent : vh_runloop::readable);
    } else {
        std::fprintf(stderr, "vantrel: memory pressure is not followed: %s\n", error.c_str());
        mpressure.reset();
    }
}

void zor_desktop_sources::stop() {
    if (mloop && mroutes_watch >= 0) mloop->unwatch(mroutes_watch);
    if (mloop && mpressure_watch >= 0) mloop->unwatch(mpressure_watch);
    // Reset to -1 so that a later stop, such as the destructor's, unwatches nothing twice.
    mroutes_watch = mpressure_watch = -1;
    mroutes.reset();
    mpressure.reset();
    mloop = nullptr;
}

void zor_desktop_sources::on_network() {
    const int type = mroutes->on_readable();
    // Links and addresses change often without the type changing; the game
    // hears each new type once.
    if (type == mnetwork) return;
    mnetwork = type;
    // mnetwork is already updated at this point, so once the app is running again a later change
    // is compared against the latest type.
    if (mdelegate->exit_requested() || mdelegate->terminated()) return;
    if (zor_engine* engine = mdelegate->engine()) engine->on_networktype_changed(type);
}

void zor_desktop_sources::on_memory() {
    if (!mpressure->take()) return;
    const int64_t now = monotonic_ms();
    // The spacing counts from the last warning actually delivered, on a monotonic clock. A warning
    // at 3 s is delivered, one at 9 s is dropped, and one at 13.5 s passes.
    if (mwarned && now - mlast_warning_ms < zor_memory_warning_gap_ms) return;
    if (mdelegate->exit_requested() || mdelegate->terminated()) return;
    mwarned = true;
    mlast_warning_ms = now;
    mdelegate->did_receive_memory_warning();
}
