// Program entry. Until the application shell exists this only reports the
// engine's version.
#include <cstdio>

int main(int, char**) {
    std::printf("vantrel %s\n", VANTREL_VERSION);
    return 0;
}
