// A stand-in for a web engine process: takes the name it is given (the name
// in /proc/PID/stat), holds MB megabytes of memory of its own (anonymous,
// every page written), says so with one byte on standard output and waits
// to be ended.
// usage: fake_web_child NAME MB
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fake_web_child NAME MB\n");
        return 2;
    }
    if (prctl(PR_SET_NAME, argv[1], 0, 0, 0) != 0) return 1;
    const size_t bytes = (size_t)strtoul(argv[2], NULL, 10) << 20;
    if (bytes) {
        char* p = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return 1;
        memset(p, 1, bytes);
    }
    if (write(1, "r", 1) != 1) return 1;
    for (;;) pause();
}
