/*
 * Prints the message first, because abort() ends the process immediately.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"

void FuzzFailure(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}
