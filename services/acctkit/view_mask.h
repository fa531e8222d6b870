// The login interface's touch mask: one transparent view above the forms
// that takes every touch while a show or hide animation runs (event holds)
// or a request runs (loading holds, which also show the loading box). Two
// counters decide when it goes; the view layer only draws what it is told.
//
// hide_all resets both counters while animations may still be running. Each
// event hold therefore carries the generation it was taken in, and a release
// from an earlier generation is ignored; a loading release with no hold left
// is ignored too. No counter ever goes below zero, so a late release can
// never leave the mask up for good. The loading box always goes with the mask.
#pragma once

#include <cstdint>

class view_mask {
public:
    // What the view layer shows.
    class sink {
    public:
        virtual ~sink() {}
        virtual void set_mask_shown(bool shown) = 0;
        virtual void set_loading_shown(bool shown) = 0;
    };
    // One event hold: the generation it was taken in.
    typedef uint64_t ticket;

    explicit view_mask(sink* out) : mout(out) {}

    ticket push_event_mask();
    void pop_event_mask(ticket t);
    void push_loading_mask();
    void pop_loading_mask();
    // hide_all: every hold is dropped, the mask and the loading box go.
    void reset();

    int32_t event_count() const { return mevent; }
    int32_t loading_count() const { return mloading; }
    bool mask_shown() const { return mmask; }
    bool loading_shown() const { return mbox; }

private:
    void set_mask(bool shown);
    void set_box(bool shown);
    // With no hold left, the mask and the box go.
    void release_when_free();

    sink* mout;
    int32_t mevent = 0;
    int32_t mloading = 0;
    uint64_t mgeneration = 0;
    bool mmask = false;
    bool mbox = false;
};
