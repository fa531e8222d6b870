/*
 * Passes the input interface's keyboard calls on to the game's view; with no view, each call does
 * nothing.
 */
#include "shell/zor_input_implement_ios.h"

#include "shell/zor_glviewer_ios.h"

int zor_input_implement_ios::show_keyboard() {
    if (mview) mview->show_keyboard();
    return 0;
}

int zor_input_implement_ios::hide_keyboard() {
    return (mview && mview->hide_keyboard()) ? 1 : 0;
}

// The index is unused: the view reads the caret rectangle from the input dispatcher itself.
int zor_input_implement_ios::set_caret_index(int) {
    if (mview) mview->update_text_input_rect();
    return 0;
}
