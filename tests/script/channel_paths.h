// The fake store channel library and the signing tool the channel tests use
// (tests/script/channel_paths.cpp, the one file compiled with their paths).
#pragma once

#include <string>

namespace vtest {

std::string fake_channel_library();
std::string channel_sign_tool();

}  // namespace vtest
