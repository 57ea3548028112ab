#pragma once
// The Windows-only units run as plain programs under wine: QtTest is not available to the
// mingw-w64 cross build, so these checks print what failed and the program's exit status says.

#include <cstdio>
#include <string>

namespace wintest {
inline int failures = 0;
}

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond);          \
            ++wintest::failures;                                                                   \
        }                                                                                          \
    } while (0)

#define CHECK_EQ(a, b)                                                                             \
    do {                                                                                           \
        const auto va_ = (a);                                                                      \
        const auto vb_ = (b);                                                                      \
        if (!(va_ == vb_)) {                                                                       \
            std::fprintf(stderr, "%s:%d: CHECK_EQ failed: %s == %s\n", __FILE__, __LINE__, #a,     \
                         #b);                                                                      \
            ++wintest::failures;                                                                   \
        }                                                                                          \
    } while (0)

inline int report(const char* name) {
    if (wintest::failures == 0) {
        std::printf("%s: all checks passed\n", name);
        return 0;
    }
    std::printf("%s: %d check(s) failed\n", name, wintest::failures);
    return 1;
}
