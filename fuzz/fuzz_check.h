#pragma once

#include <cstdio>
#include <cstdlib>

// A property that every input must keep. An input that breaks one ends the run as a crash, so
// that libFuzzer keeps it and says which property it broke.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
