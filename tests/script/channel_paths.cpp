// Compiled alone with the build folder's paths: every other test object is
// the same in every clone, so a fresh clone takes them from the compiler cache.
#include "channel_paths.h"

namespace vtest {

std::string fake_channel_library() { return VANTREL_FAKE_CHANNEL; }
std::string channel_sign_tool() { return VANTREL_CHANNEL_SIGN; }

}  // namespace vtest
