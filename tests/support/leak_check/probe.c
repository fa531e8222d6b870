/* usage: leak_check_probe LIBRARY THREADS [leak]
   Loads LIBRARY (tls_holder.c) and starts THREADS threads that each keep a
   heap block in its thread-local data and stay alive through the exit's leak
   check, the way Mesa's driver threads do in a game run. The blocks are
   reachable, so the check must find nothing; with "leak" one block is lost
   and the check must report it. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void (*hold)(void);
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int ready;
void* volatile lost;

static void* run(void* arg) {
    hold();
    pthread_mutex_lock(&lock);
    ++ready;
    pthread_cond_broadcast(&changed);
    for (;;) pthread_cond_wait(&changed, &lock);
    return arg;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: leak_check_probe LIBRARY THREADS [leak]\n");
        return 2;
    }
    int n = atoi(argv[2]);
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "leak_check_probe: %s\n", dlerror());
        return 2;
    }
    hold = (void (*)(void))dlsym(lib, "hold");
    if (!hold) return 2;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    for (int i = 0; i < n; ++i) {
        pthread_t t;
        if (pthread_create(&t, &attr, run, NULL) != 0) {
            fprintf(stderr, "leak_check_probe: thread %d not started\n", i);
            return 2;
        }
    }
    pthread_mutex_lock(&lock);
    while (ready < n) pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
    if (argc > 3 && strcmp(argv[3], "leak") == 0) {
        lost = malloc(33);
        lost = NULL;
    }
    printf("%d threads hold their blocks\n", n);
    return 0;
}
