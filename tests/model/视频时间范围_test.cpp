/*
 * Checks how a time range and a timeline playhead treat bad numbers. The range constructor throws,
 * the playhead constructor clamps, and JSON decoding does neither, so a decoded value can break
 * rules that a constructed one keeps.
 */
#include "model/视频时间范围.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

TEST(视频时间范围构造, AcceptsOnlyOrderedNonNegativeSpans) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double start, end;
        bool accepted;
    };
    // Both ends may coincide (2 to 2) and the end may be infinite. NaN needs its own cases because
    // every ordered comparison with it is false, so a check for end < start alone would let it
    // pass.
    for (const Case c : {Case{0, 0, true}, Case{2, 2, true}, Case{1.5, 3, true}, Case{0, inf, true},
                         Case{-0.001, 1, false}, Case{2, 1, false}, Case{nan, 1, false}, Case{0, nan, false},
                         Case{-inf, 0, false}}) {
        if (c.accepted) {
            EXPECT_NO_THROW(视频时间范围(c.start, c.end)) << c.start << " " << c.end;
        } else {
            EXPECT_THROW(视频时间范围(c.start, c.end), 视频时间范围异常) << c.start << " " << c.end;
        }
    }
}

TEST(时间线播放头构造, ClampsNegativeAndNaN) {
    struct Case {
        int64_t frame;
        double time;
        int64_t expectedFrame;
        double expectedTime;
    };
    for (const Case c : {Case{-5, -1.5, 0, 0}, Case{3, std::nan(""), 3, 0}, Case{12, 0.4, 12, 0.4}}) {
        const 时间线播放头 p(c.frame, c.time);
        EXPECT_EQ(p.当前帧, c.expectedFrame);
        EXPECT_EQ(p.当前时间, c.expectedTime);
    }
}

TEST(视频时间范围编码, KeysAndNoCheckOnRead) {
    const Json j = toJson(视频时间范围(1.5, 3));
    EXPECT_EQ(j, Json::parse(R"({"开始时间": 1.5, "结束时间": 3.0})"));
    // A range of 5 to 1 would throw in the constructor but is kept when read; only a missing key
    // is an error.
    const auto reversed = fromJson<视频时间范围>(Json::parse(R"({"开始时间": 5, "结束时间": 1})"));
    EXPECT_EQ(reversed.开始时间, 5);
    EXPECT_EQ(reversed.结束时间, 1);
    EXPECT_THROW(fromJson<视频时间范围>(Json::parse(R"({"开始时间": 5})")), JsonDecodeError);
    const auto p = fromJson<时间线播放头>(Json::parse(R"({"当前帧": -3, "当前时间": -1})"));
    EXPECT_EQ(p.当前帧, -3);
    EXPECT_EQ(fromJson<时间线播放头>(toJson(时间线播放头(7, 0.25))), 时间线播放头(7, 0.25));
}
