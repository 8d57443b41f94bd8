/*
 * Writes an instant as fixed-layout UTC text and reads it back. Encoding splits the instant into a
 * calendar day and a time of day; decoding checks the layout, then the digits, then the calendar
 * values, and adds the parts up again. Text that fails a check raises a decode error instead of
 * being repaired.
 */
#include "model/日期.h"

#include <charconv>
#include <string>

namespace velmora {

namespace {

void appendPadded(std::string& out, long long v, int width) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    // Pads 7 to "07" for width 2; a number already wider than the field is written whole.
    for (int n = static_cast<int>(res.ptr - buf); n < width; ++n) out.push_back('0');
    out.append(buf, res.ptr);
}

bool readNumber(std::string_view s, std::size_t pos, std::size_t len, long long& out) {
    if (pos + len > s.size()) return false;
    // The digit test is needed because from_chars alone would accept a minus sign or stop early at
    // a stray character.
    for (std::size_t i = pos; i < pos + len; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    auto res = std::from_chars(s.data() + pos, s.data() + pos + len, out);
    return res.ec == std::errc();
}

}  // namespace

Json JsonCodec<日期>::encode(const 日期& d) {
    using namespace std::chrono;
    const auto ns = time_point_cast<nanoseconds>(d);
    // floor, unlike a plain cast, rounds instants before 1970 down to the earlier day, which keeps
    // the time of day from going negative.
    const auto day = floor<days>(ns);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> tod{ns - day};
    std::string s;
    appendPadded(s, static_cast<int>(ymd.year()), 4);
    s.push_back('-');
    appendPadded(s, static_cast<unsigned>(ymd.month()), 2);
    s.push_back('-');
    appendPadded(s, static_cast<unsigned>(ymd.day()), 2);
    s.push_back('T');
    appendPadded(s, tod.hours().count(), 2);
    s.push_back(':');
    appendPadded(s, tod.minutes().count(), 2);
    s.push_back(':');
    appendPadded(s, tod.seconds().count(), 2);
    s.push_back('.');
    appendPadded(s, tod.subseconds().count(), 9);
    s.push_back('Z');
    return Json(s);
}

日期 JsonCodec<日期>::decode(const Json& j) {
    using namespace std::chrono;
    if (!j.is_string()) throw JsonDecodeError("date is not a string");
    const std::string_view s = j.get_ref<const std::string&>();
    long long y, mo, d, h, mi, se, frac = 0;
    const bool shape = s.size() >= 20 && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' &&
                       s[16] == ':' && s.back() == 'Z';
    if (!shape || !readNumber(s, 0, 4, y) || !readNumber(s, 5, 2, mo) || !readNumber(s, 8, 2, d) ||
        !readNumber(s, 11, 2, h) || !readNumber(s, 14, 2, mi) || !readNumber(s, 17, 2, se))
        throw JsonDecodeError("malformed date: " + std::string(s));
    if (s.size() > 20) {
        // The 21 fixed characters are the 19 up to the seconds, the point and the Z, so a text of
        // 24 characters has 3 fraction digits.
        const std::size_t digits = s.size() - 21;
        if (s[19] != '.' || digits < 1 || digits > 9 || !readNumber(s, 20, digits, frac))
            throw JsonDecodeError("malformed date: " + std::string(s));
        // Scales the fraction to nanoseconds: "5" becomes 500000000 and "123" becomes 123000000.
        for (std::size_t i = digits; i < 9; ++i) frac *= 10;
    }
    const year_month_day ymd{year(static_cast<int>(y)), month(static_cast<unsigned>(mo)),
                             day(static_cast<unsigned>(d))};
    // ok() refuses days such as February 30; a leap second written as 60 is refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) throw JsonDecodeError("malformed date: " + std::string(s));
    const auto ns = sys_days(ymd).time_since_epoch() + hours(h) + minutes(mi) + seconds(se) + nanoseconds(frac);
    return 日期(duration_cast<system_clock::duration>(ns));
}

}  // namespace velmora
