// The program's headless run of a game with its writable roots in a given
// folder that outlives the run (zor_run_options::data_home), so that tests
// can run one game several times, or twice at once, over the same data:
//   vantrel_data_run GAME_DIR DATA_DIR FRAMES
#include <cstdio>
#include <cstdlib>

#include "zorsystem/src/zor_runner.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vantrel_data_run GAME_DIR DATA_DIR FRAMES\n");
        return 2;
    }
    zor_run_options options;
    options.resource = argv[1];
    options.data_home = argv[2];
    options.frames = std::atoi(argv[3]);
    options.frame_ms = 20;
    return zor_run_game(options);
}
