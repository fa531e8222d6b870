// gl_frame_test with the shell's font implementation set up for the suite
// on the tests' pinned fonts: for the shell's programs only (the font
// implementation is a shell unit).
#pragma once

#include "gl_frame_test.h"
#include "shell/zor_font_implement_ios.h"

namespace vtest {

// gl_frame_test, with the real font implementation set up for the suite on
// the tests' pinned fonts (tests/support/fonts.conf).
class gl_font_frame_test : public gl_frame_test {
protected:
    static void SetUpTestSuite() {
        pin_test_fonts();
        gl_frame_test::SetUpTestSuite();
        fonts = new zor_font_implement_ios();
        zor_font::setup(fonts);
    }
    static void TearDownTestSuite() {
        if (gl && gl->ok()) gl->make_main_current();
        zor_font::shutdown();
        delete fonts;
        fonts = nullptr;
        gl_frame_test::TearDownTestSuite();
    }

    inline static zor_font_implement_ios* fonts = nullptr;
};

}  // namespace vtest
