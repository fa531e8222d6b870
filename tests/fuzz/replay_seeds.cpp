// Compiled alone with the checkout's path, so that the driver itself is the
// same object in every clone and comes from the compiler cache.
#include "replay_targets.h"

const char* vantrel_fuzz_seeds() { return VANTREL_FUZZ_SEEDS; }
