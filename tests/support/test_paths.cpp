// The checkout and build folders, the one file of the test kit compiled
// with them: every other object of the tests is the same in every clone,
// so a fresh clone takes them from the compiler cache.
#include "testkit.h"

namespace vtest {

std::string source_dir() { return VANTREL_SOURCE_DIR; }
std::string binary_dir() { return VANTREL_BINARY_DIR; }

}  // namespace vtest
