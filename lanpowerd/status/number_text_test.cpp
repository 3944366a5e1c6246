/*
 * Compares integerText and fixed2Text with snprintf, which serves as the reference for each
 * expected text. Chosen values reach the hand-written digit paths as well as the fallbacks for
 * large or non-finite numbers, and a random sweep covers what the lists leave out. The fixed2 and
 * integer helpers also check that the returned length matches the zero-terminated text.
 */
#include "lanpowerd/status/number_text.hpp"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace {

std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string fixed2(float value) {
    char text[kNumberTextSize];
    const std::size_t n = fixed2Text(text, value);
    EXPECT_EQ(n, std::strlen(text));
    return text;
}

std::string integer(long long value) {
    char text[kNumberTextSize];
    const std::size_t n = integerText(text, value);
    EXPECT_EQ(n, std::strlen(text));
    return text;
}

}  // namespace

// 0 and 7 take the one-digit shortcut, -7 the signed 32-bit path, and the two LLONG limits the
// snprintf fallback. LLONG_MIN matters because its magnitude does not fit a long long.
TEST(NumberText, IntegersAsPrintfGivesThem) {
    for (long long v : {0LL, 7LL, -7LL, 10LL, 65535LL, 1797120000LL, LLONG_MAX, LLONG_MIN}) {
        char want[32];
        std::snprintf(want, sizeof want, "%lld", v);
        EXPECT_EQ(integer(v), want);
    }
}

// Ties (x.xx5 exactly representable), values a hair either side of them, signs, zeros, the
// readings' own range and the far ends of a float: every one as printf's "%.2f".
TEST(NumberText, TwoDecimalsAsPrintfGivesThem) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {0.0f, -0.0f, 0.125f, 0.375f, -0.125f, 2.5f, 0.005f, 0.015f, 1.005f, -0.001f, 52.51f,
                    121.95f, 122.07f, 999.995f, 1e7f, 1e12f, 1e15f, 1e20f, FLT_MAX, -FLT_MAX, FLT_MIN,
                    FLT_TRUE_MIN, inf, -inf, std::nanf("")})
        EXPECT_EQ(fixed2(v), printed("%.2f", static_cast<double>(v))) << v;
    // Exact ties go to the even digit, 0.125 to 0.12 and 0.375 to 0.38; their neighbouring floats
    // must round by side instead.
    for (float tie : {0.125f, 0.375f, 10.625f, 1000.875f}) {
        for (float v : {std::nextafter(tie, 0.0f), std::nextafter(tie, 2e9f)})
            EXPECT_EQ(fixed2(v), printed("%.2f", static_cast<double>(v))) << v;
    }
    // A sweep over random bit patterns and over the readings' range.
    std::mt19937 random(12345);
    // The fixed seed repeats the same bit patterns on each run, and ASSERT stops at the first
    // mismatch.
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = random();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        ASSERT_EQ(fixed2(v), printed("%.2f", static_cast<double>(v))) << bits;
        const float reading = std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(random);
        ASSERT_EQ(fixed2(reading), printed("%.2f", static_cast<double>(reading))) << reading;
    }
}
