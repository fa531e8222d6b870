// Base of the twelve platform interfaces through which the engine reaches the
// operating system (files, fonts, names, sound, input, images, notifications,
// system values, location, keychain, rendering surface, store).
#pragma once

class zor_sys_interface {
public:
    virtual ~zor_sys_interface() {}
    // Non-zero when the implementation can work on this platform.
    virtual int is_valid() = 0;
};
