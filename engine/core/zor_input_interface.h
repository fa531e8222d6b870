// Platform keyboard. Typed text, deletions and the keyboard's show and hide
// notices come back through the input dispatcher, not through this interface.
#pragma once

#include "engine/core/zor_sys_interface.h"

class zor_input_interface : public zor_sys_interface {
public:
    // 0 after asking the platform view to take the keyboard focus.
    virtual int show_keyboard() = 0;
    // The platform's answer to giving up the focus.
    virtual int hide_keyboard() = 0;
    virtual int set_caret_index(int index) = 0;
    virtual int reserved_input_op() = 0;
    virtual int set_max_length(int length) = 0;
};
