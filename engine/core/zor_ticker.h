// The ticker: calls every registered tick object once per frame with the
// scaled frame time. Containers, movie clips, particle emitters and text boxes
// register themselves while they are on stage. Main thread only.
#pragma once

// An object ticked every frame.
class zor_tick_object {
public:
    virtual ~zor_tick_object() {}
    // dt in seconds.
    virtual void tick(float dt) = 0;
};

// When not yet initialised, empties the list and marks it initialised; 0.
int zor_ticker_init();
// Frees every entry and marks the list uninitialised.
void zor_ticker_shutdown();
// Appends the object unless it is already listed. A null object is appended as
// an empty entry, which passes skip.
void zor_ticker_add(zor_tick_object* object);
// Empties the entry holding the object, so removing during a pass is safe;
// empty entries are dropped after a pass once they are half of the list.
void zor_ticker_remove(zor_tick_object* object);
// Ticks every listed object from the head (an object appended during the pass is
// ticked in the same pass, one removed during it is skipped).
void zor_ticker_update(float dt);
// Number of live (non-cleared) entries.
int zor_ticker_count();
