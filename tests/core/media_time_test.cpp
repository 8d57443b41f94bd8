/*
 * Pins down media time as an exact rational, value over timescale, with an epoch and flags: how
 * times compare, add and subtract, and how they are built from stream timestamps or raw fields.
 * Rounding is expected to show in a flag, and impossible input to give an invalid or empty result.
 */
#include "platform/core/media_time.h"

#include <gtest/gtest.h>

#include <climits>

using velmora::MediaTime;

TEST(MediaTime, EqualInstantsAtDifferentTimescalesCompareEqual) {
    EXPECT_EQ(MediaTime(1, 30), MediaTime(2, 60));
    // Equality is about the instant, so 1/30 equals 2/60, while identicalTo also tells apart how
    // it is written.
    EXPECT_FALSE(MediaTime(1, 30).identicalTo(MediaTime(2, 60)));
    EXPECT_LT(MediaTime(1001, 30000), MediaTime(1, 29));
}

TEST(MediaTime, CrossMultiplicationNearThe32BitLimitDoesNotOverflow) {
    // value * timescale is far beyond 64 bits here; a 64-bit product would wrap.
    const int32_t big = INT32_MAX;
    const MediaTime a(INT64_MAX / 2, big);
    const MediaTime b(INT64_MAX / 2 + 1, big);
    EXPECT_LT(a, b);
    // With equal values the smaller timescale means longer units, so c is the later time although
    // the two differ by a tiny fraction.
    const MediaTime c(INT64_MAX - 1, big - 1);
    const MediaTime d(INT64_MAX - 1, big);
    EXPECT_GT(c, d);
    EXPECT_EQ(MediaTime(INT64_MAX - 1, big), MediaTime(INT64_MAX - 1, big));
}

TEST(MediaTime, OrderOfSpecialTimes) {
    const MediaTime n(5, 1);
    EXPECT_LT(MediaTime::negativeInfinity(), n);
    EXPECT_LT(n, MediaTime::indefinite());
    EXPECT_LT(MediaTime::indefinite(), MediaTime::positiveInfinity());
    EXPECT_LT(MediaTime::positiveInfinity(), MediaTime::invalid());
    // Unlike a floating-point NaN, an invalid time equals itself, which keeps the order usable for
    // sorting.
    EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
    // Epochs order before values.
    EXPECT_LT(MediaTime(100, 1, 0), MediaTime(0, 1, 1));
}

TEST(MediaTime, AddAndSubtractAreExactAtTheCommonTimescale) {
    // The least common multiple of 30 and 25 is 150, so the sum is 5/150 + 6/150 = 11/150.
    const MediaTime s = MediaTime(1, 30) + MediaTime(1, 25);
    EXPECT_EQ(s.timescale(), 150);
    EXPECT_EQ(s.value(), 11);
    EXPECT_FALSE(s.hasBeenRounded());
    EXPECT_EQ(MediaTime(1, 30) - MediaTime(2, 60), MediaTime::zero());
    EXPECT_FALSE((MediaTime(1, 30, 0) + MediaTime(1, 30, 1)).isValid());
    // No common timescale fits in 32 bits: rounded at the larger one.
    const MediaTime r = MediaTime(1, 2147483647) + MediaTime(1, 2147483646);
    // Consecutive integers share no factor, so the common timescale would be their product, near
    // 2^62.
    EXPECT_TRUE(r.hasBeenRounded());
    EXPECT_EQ(r.timescale(), 2147483647);
}

TEST(MediaTime, FromTimestampKeepsTheTimeBaseExactly) {
    const MediaTime t = MediaTime::fromTimestamp(3003, 1, 90000);
    EXPECT_EQ(t, MediaTime(1001, 30000));
    EXPECT_EQ(MediaTime::fromTimestamp(7, 2, 60), MediaTime(7, 30));
    EXPECT_FALSE(MediaTime::fromTimestamp(1, 0, 1).isValid());
    // Three times INT64_MAX whole seconds does not fit a 64-bit value at timescale 1, so the
    // result cannot be exact.
    EXPECT_TRUE(MediaTime::fromTimestamp(INT64_MAX, 3, 1).hasBeenRounded());
}

TEST(MediaTime, FieldsThatDoNotFormATimeAreRefused) {
    EXPECT_FALSE(MediaTime::fromFields(1, 0, MediaTime::kValid, 0));
    EXPECT_FALSE(MediaTime::fromFields(1, 30, 0, 0));
    // Indefinite and positive infinity exclude each other, so both flags together describe no
    // time.
    EXPECT_FALSE(MediaTime::fromFields(0, 0, MediaTime::kValid | MediaTime::kIndefinite | MediaTime::kPositiveInfinity, 0));
    EXPECT_FALSE(MediaTime::fromFields(0, 1, 1u << 9, 0));
    EXPECT_TRUE(MediaTime::fromFields(3, 30, MediaTime::kValid, 2));
}
