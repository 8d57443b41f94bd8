#pragma once
// Rational media time: the one way this code base names the time of a frame.
//
// A time is value / timescale seconds within an epoch. Two times compare by
// exact 128-bit cross-multiplication, so 1/30 equals 2/60 and nothing passes
// through a double on the way. Invalid, indefinite and infinite times follow
// a fixed order: -inf < every numeric time < indefinite < +inf < invalid.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class MediaTime {
public:
    enum Flags : uint32_t {
        kValid = 1u << 0,
        kHasBeenRounded = 1u << 1,
        kPositiveInfinity = 1u << 2,
        kNegativeInfinity = 1u << 3,
        kIndefinite = 1u << 4,
    };

    // The invalid time.
    constexpr MediaTime() = default;
    // A numeric time; a timescale <= 0 gives the invalid time.
    constexpr MediaTime(int64_t value, int32_t timescale, int64_t epoch = 0)
        : value_(value), timescale_(timescale), flags_(timescale > 0 ? kValid : 0u), epoch_(epoch) {
        if (timescale <= 0) { value_ = 0; timescale_ = 0; epoch_ = 0; }
    }

    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static MediaTime positiveInfinity();
    static MediaTime negativeInfinity();
    static MediaTime indefinite();
    // Builds a time from raw fields, as decoded from a stored record.
    // Returns nullopt when the fields do not form a consistent time.
    static std::optional<MediaTime> fromFields(int64_t value, int32_t timescale, uint32_t flags, int64_t epoch);

    // A demuxer timestamp `ts` in units of num/den seconds, converted without
    // passing through seconds. When ts * num does not fit in 64 bits the value
    // is scaled down to the nearest representable time and marked rounded.
    static MediaTime fromTimestamp(int64_t ts, int num, int den);
    // The nearest time to `seconds` at `timescale` (for user input such as a
    // playhead position; never for frame times).
    static MediaTime fromSeconds(double seconds, int32_t timescale);

    constexpr int64_t value() const { return value_; }
    constexpr int32_t timescale() const { return timescale_; }
    constexpr uint32_t flags() const { return flags_; }
    constexpr int64_t epoch() const { return epoch_; }

    constexpr bool isValid() const { return (flags_ & kValid) != 0; }
    constexpr bool isNumeric() const {
        return isValid() && (flags_ & (kPositiveInfinity | kNegativeInfinity | kIndefinite)) == 0;
    }
    constexpr bool isIndefinite() const { return isValid() && (flags_ & kIndefinite); }
    constexpr bool isPositiveInfinity() const { return isValid() && (flags_ & kPositiveInfinity); }
    constexpr bool isNegativeInfinity() const { return isValid() && (flags_ & kNegativeInfinity); }
    constexpr bool hasBeenRounded() const { return (flags_ & kHasBeenRounded) != 0; }

    // Seconds as a double, for display and arithmetic that tolerates rounding.
    // NaN for invalid and indefinite times, +/-inf for the infinities.
    double seconds() const;

    // The same instant at another timescale, rounded half away from zero when
    // it is not exact (the result is then marked rounded).
    MediaTime convertScale(int32_t timescale) const;

    // Exact sum and difference at the least common timescale when it fits in
    // 32 bits and the value fits in 64 bits; otherwise the larger timescale is
    // used and the result is marked rounded. Times of different epochs, and
    // invalid operands, give the invalid time.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);

    // Total order described at the top of this file; epochs compare first.
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
    // Same fields, not just the same instant (1/30 is not identical to 2/60).
    bool identicalTo(const MediaTime& o) const {
        return value_ == o.value_ && timescale_ == o.timescale_ && flags_ == o.flags_ && epoch_ == o.epoch_;
    }

    std::string debugText() const;

private:
    int64_t value_ = 0;
    int32_t timescale_ = 0;
    uint32_t flags_ = 0;
    int64_t epoch_ = 0;
};

}  // namespace velmora
