/*
 * Sums, rescales and comparisons are worked out in 128-bit integers, and results are narrowed to
 * 64 bits only after a range check. The special values and the sums are built through fromFields,
 * which refuses inconsistent fields, so its rules and the flags passed to it must change together.
 * Bad input comes back as the invalid time and an overflowing sum or rescale as an infinity;
 * nothing here throws for them. The rounded flag is sticky: sums and rescales with a numeric
 * result carry it on from their operands.
 */
#include "platform/core/media_time.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace velmora {
namespace {

using i128 = __int128;

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();

bool fitsI64(i128 v) { return v >= kI64Min && v <= kI64Max; }

// Rounds num / den half away from zero; den > 0.
i128 divRound(i128 num, i128 den) {
    i128 q = num / den;
    i128 r = num % den;
    if (r < 0) r = -r;
    if (2 * r >= den) q += (num < 0) ? -1 : 1;
    return q;
}

// The dereference relies on `extra` being exactly one of the three kind bits; with one set,
// fromFields accepts a timescale of 0.
MediaTime special(uint32_t extra) {
    auto t = MediaTime::fromFields(0, 0, MediaTime::kValid | extra, 0);
    return *t;
}

// Rank of the non-numeric kinds in the total order; numeric times rank 1.
int kindRank(const MediaTime& t) {
    if (!t.isValid()) return 4;
    if (t.isNegativeInfinity()) return 0;
    if (t.isPositiveInfinity()) return 3;
    if (t.isIndefinite()) return 2;
    return 1;
}

MediaTime addSigned(const MediaTime& a, const MediaTime& b, int sign) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (a.isIndefinite() || b.isIndefinite()) return MediaTime::indefinite();
    const bool aInf = a.isPositiveInfinity() || a.isNegativeInfinity();
    const bool bInf = b.isPositiveInfinity() || b.isNegativeInfinity();
    if (aInf || bInf) {
        // +inf plus -inf (or +inf minus +inf) has no value.
        int sa = a.isPositiveInfinity() ? 1 : a.isNegativeInfinity() ? -1 : 0;
        // Subtraction flips b's sign, so +inf minus +inf becomes 1 against -1 and is caught below.
        int sb = (b.isPositiveInfinity() ? 1 : b.isNegativeInfinity() ? -1 : 0) * sign;
        if (sa != 0 && sb != 0 && sa != sb) return MediaTime::invalid();
        // At least one of the two is nonzero and they do not oppose each other, so the sum cannot
        // be 0.
        return (sa + sb > 0) ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    // Checked after the infinities, which therefore combine with a time of any epoch.
    if (a.epoch() != b.epoch()) return MediaTime::invalid();

    const int64_t ta = a.timescale(), tb = b.timescale();
    // Dividing before multiplying gives the least common multiple. For 1/24 + 1/30 the gcd is 6
    // and the scale 120, so the sum is 5 + 4 = 9/120; it is not reduced.
    const i128 lcm = static_cast<i128>(ta) / std::gcd(ta, tb) * tb;
    uint32_t rounded = (a.flags() | b.flags()) & MediaTime::kHasBeenRounded;
    if (lcm <= kI32Max) {
        i128 v = static_cast<i128>(a.value()) * (lcm / ta) + sign * static_cast<i128>(b.value()) * (lcm / tb);
        if (fitsI64(v)) {
            return *MediaTime::fromFields(static_cast<int64_t>(v), static_cast<int32_t>(lcm),
                                          MediaTime::kValid | rounded, a.epoch());
        }
    }
    // No exact common scale: work at the larger timescale and round.
    const int64_t ts = std::max(ta, tb);
    // Each operand is rounded on its own before the sum, so the two errors can add up to one tick.
    // A 64-bit value times a 32-bit timescale stays well inside 128 bits.
    i128 va = divRound(static_cast<i128>(a.value()) * ts, ta);
    i128 vb = divRound(static_cast<i128>(b.value()) * ts, tb);
    i128 v = va + sign * vb;
    if (!fitsI64(v)) return v > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    // This path is also reached when only the value overflowed at the common scale, so both
    // operands may still convert without a remainder; the flag is then just the inherited one.
    const bool exact = (static_cast<i128>(a.value()) * ts) % ta == 0 && (static_cast<i128>(b.value()) * ts) % tb == 0;
    if (!exact) rounded = MediaTime::kHasBeenRounded;
    return *MediaTime::fromFields(static_cast<int64_t>(v), static_cast<int32_t>(ts), MediaTime::kValid | rounded,
                                  a.epoch());
}

}  // namespace

MediaTime MediaTime::positiveInfinity() { return special(kPositiveInfinity); }
MediaTime MediaTime::negativeInfinity() { return special(kNegativeInfinity); }
MediaTime MediaTime::indefinite() { return special(kIndefinite); }

std::optional<MediaTime> MediaTime::fromFields(int64_t value, int32_t timescale, uint32_t flags, int64_t epoch) {
    constexpr uint32_t known = kValid | kHasBeenRounded | kPositiveInfinity | kNegativeInfinity | kIndefinite;
    if ((flags & ~known) != 0) return std::nullopt;
    MediaTime t;
    if (!(flags & kValid)) {
        // The invalid time carries nothing else.
        if (flags != 0 || value != 0 || timescale != 0 || epoch != 0) return std::nullopt;
        return t;
    }
    const uint32_t kinds = flags & (kPositiveInfinity | kNegativeInfinity | kIndefinite);
    // Clearing the lowest set bit leaves something only when two or more were set: 4 | 8 = 12, and
    // 12 & 11 = 8.
    if (kinds != 0 && (kinds & (kinds - 1)) != 0) return std::nullopt;  // more than one kind
    // A numeric time needs a positive timescale because seconds() and convertScale() divide by it;
    // the other kinds may have 0.
    if (kinds == 0 && timescale <= 0) return std::nullopt;
    if (timescale < 0) return std::nullopt;
    t.value_ = value;
    t.timescale_ = timescale;
    t.flags_ = flags;
    t.epoch_ = epoch;
    return t;
}

MediaTime MediaTime::fromTimestamp(int64_t ts, int num, int den) {
    if (num <= 0 || den <= 0) return invalid();
    // Reduce the time base first so that 1001/30000 stays as it is and 2/60 becomes 1/30.
    const int g = std::gcd(num, den);
    num /= g;
    den /= g;
    const i128 v = static_cast<i128>(ts) * num;
    if (fitsI64(v)) return MediaTime(static_cast<int64_t>(v), den);
    // ts * num overflows: keep the time base's denominator but give up exactness.
    MediaTime t(static_cast<int64_t>(v > 0 ? kI64Max : kI64Min), den);
    t.flags_ |= kHasBeenRounded;
    return t;
}

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    if (timescale <= 0 || std::isnan(seconds)) return invalid();
    if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : negativeInfinity();
    const long double v = std::roundl(static_cast<long double>(seconds) * timescale);
    // Tested before the cast, since converting a floating value outside the int64_t range is
    // undefined.
    if (v >= 9.2233720368547758e18L || v <= -9.2233720368547758e18L)
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    MediaTime t(static_cast<int64_t>(v), timescale);
    // Compares with the unrounded product: 0.5 s at timescale 25 is 12.5, stored as 13 and marked.
    if (static_cast<long double>(t.value_) != static_cast<long double>(seconds) * timescale) t.flags_ |= kHasBeenRounded;
    return t;
}

double MediaTime::seconds() const {
    if (!isValid() || isIndefinite()) return std::numeric_limits<double>::quiet_NaN();
    if (isPositiveInfinity()) return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity()) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(value_) / static_cast<double>(timescale_);
}

MediaTime MediaTime::convertScale(int32_t timescale) const {
    // A bad timescale wins over the kind of time: even an infinity becomes invalid, while with a
    // good one it is returned unchanged.
    if (!isNumeric() || timescale <= 0) return timescale <= 0 ? invalid() : *this;
    if (timescale == timescale_) return *this;
    const i128 num = static_cast<i128>(value_) * timescale;
    // 1/30 at timescale 24 is 24/30, which rounds to 1/24 and is marked below.
    const i128 v = divRound(num, timescale_);
    if (!fitsI64(v)) return v > 0 ? positiveInfinity() : negativeInfinity();
    MediaTime t(static_cast<int64_t>(v), timescale, epoch_);
    t.flags_ |= (flags_ & kHasBeenRounded);
    if (num % timescale_ != 0) t.flags_ |= kHasBeenRounded;
    return t;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return addSigned(a, b, 1); }
MediaTime operator-(const MediaTime& a, const MediaTime& b) { return addSigned(a, b, -1); }

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb) return ra <=> rb;
    // Two times of the same non-numeric kind are equal whatever their other fields, so invalid
    // equals invalid, unlike NaN.
    if (ra != 1) return std::strong_ordering::equal;
    if (a.epoch() != b.epoch()) return a.epoch() <=> b.epoch();
    // Both timescales are positive, so the cross products keep the order.
    const i128 l = static_cast<i128>(a.value()) * b.timescale();
    const i128 r = static_cast<i128>(b.value()) * a.timescale();
    return l <=> r;
}

// A rounded 1001/30000 in epoch 2 reads "1001/30000@2~".
std::string MediaTime::debugText() const {
    if (!isValid()) return "invalid";
    if (isIndefinite()) return "indefinite";
    if (isPositiveInfinity()) return "+inf";
    if (isNegativeInfinity()) return "-inf";
    std::string s = std::to_string(value_) + "/" + std::to_string(timescale_);
    if (epoch_ != 0) s += "@" + std::to_string(epoch_);
    if (hasBeenRounded()) s += "~";
    return s;
}

}  // namespace velmora
