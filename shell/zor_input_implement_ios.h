// The input platform interface: shows and hides the keyboard through the view.
#pragma once

#include "engine/core/zor_input_interface.h"

class zor_glviewer_ios;

class zor_input_implement_ios : public zor_input_interface {
public:
    explicit zor_input_implement_ios(zor_glviewer_ios* view) : mview(view) {}
    int is_valid() override { return mview ? 1 : 0; }
    int show_keyboard() override;
    // 1 when the view gave up the keyboard, else 0.
    int hide_keyboard() override;
    // The input method's window follows the caret.
    int set_caret_index(int index) override;
    int reserved_input_op() override { return 0; }
    int set_max_length(int) override { return 0; }

private:
    zor_glviewer_ios* mview;
};
