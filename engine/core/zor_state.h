#pragma once
// Each module keeps what it changes while running in one state structure,
// and its shutdown puts that structure back as new. State whose members own
// their nodes (lists, queues, tables) cannot be assigned: it is destroyed and
// made again in place.

#include <new>

template <typename T>
void zor_state_renew(T& state) {
    state.~T();
    new (&state) T();
}
