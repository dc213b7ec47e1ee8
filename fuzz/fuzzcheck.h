#pragma once

// Include it after every other header: check() is a macro.

#include <cstdio>
#include <cstdlib>

// What must hold for every input: a failed check aborts, so that libFuzzer
// keeps the input that shows it.
#define check(cond) \
    do { \
        if (!(cond)) { \
            std::fprintf(stderr, "check failed: %s\n", #cond); \
            std::abort(); \
        } \
    } while (0)
