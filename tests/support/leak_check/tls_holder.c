/* A library loaded with dlopen whose thread-local pointer holds a heap block:
   its TLS is a dynamic block of each thread that calls hold(). */
#include <stdlib.h>

static __thread void* held;

void hold(void) { held = malloc(77); }
