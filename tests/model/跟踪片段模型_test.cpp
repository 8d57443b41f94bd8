/*
 * Checks the segment model: what its constructor refuses, when its target counts as initialized,
 * how segments are sorted and how they are stored as JSON. The constructor looks at the time range
 * alone, so a segment can exist with an unusable target, and callers must ask 目标初始化有效 before
 * relying on it. Decoding skips even the range check.
 */
#include "model/跟踪片段模型.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "模型测试工具.h"

using namespace velmora;

TEST(跟踪片段模型构造, RangeCheckOnly) {
    const double nan = std::nan("");
    struct Case {
        double start, end;
        bool accepted;
    };
    for (const Case c : {Case{0, 0, true}, Case{0, std::numeric_limits<double>::infinity(), true}, Case{2, 1, false},
                         Case{-0.001, 1, false}, Case{nan, 1, false}, Case{0, nan, false}}) {
        if (c.accepted) {
            EXPECT_NO_THROW(跟踪片段模型(Uuid::generate(), c.start, c.end));
        } else {
            // EXPECT_THROW could not look at the error carried by the exception, hence the
            // explicit try. The ADD_FAILURE is reached only if the constructor did not throw.
            try {
                跟踪片段模型(Uuid::generate(), c.start, c.end);
                ADD_FAILURE() << c.start << " " << c.end;
            } catch (const 跟踪片段异常& e) {
                EXPECT_EQ(e.错误, 跟踪片段错误::时间范围无效);
            }
        }
    }
    // Nothing else is checked: a box without a time, a time outside the range.
    EXPECT_NO_THROW(跟踪片段模型(Uuid::generate(), 1, 2, false, 归一化跟踪框(0, 0, 0.5, 0.5), 9.0));
}

TEST(跟踪片段模型判定, TargetInitializationAndSystemFlag) {
    const 归一化跟踪框 box(0.1, 0.1, 0.2, 0.2);
    struct Case {
        std::optional<归一化跟踪框> box;
        std::optional<double> time;
        bool valid;
    };
    // The segment runs from 1 to 3 and both ends count as inside: 1.0 and 3.0 are valid, 0.999 and
    // 3.001 are not. Box and time are needed together, and the time must be finite.
    const Case cases[] = {
        {box, 1.0, true},
        {box, 3.0, true},
        {box, 0.999, false},
        {box, 3.001, false},
        {std::nullopt, 2.0, false},
        {box, std::nullopt, false},
        {box, std::numeric_limits<double>::infinity(), false},
        {box, std::nan(""), false},
    };
    for (const auto& c : cases) {
        const 跟踪片段模型 s(Uuid::generate(), 1, 3, false, c.box, c.time);
        EXPECT_EQ(s.目标初始化有效(), c.valid) << c.time.value_or(-1);
    }
    const auto withFlag = [](std::optional<bool> f) {
        return 跟踪片段模型(Uuid::generate(), 0, 1, false, std::nullopt, std::nullopt, 跟踪片段状态::notConfigured,
                            std::nullopt, std::nullopt, std::nullopt, f);
    };
    // An absent flag means the same as false.
    EXPECT_TRUE(withFlag(std::nullopt).非系统整段处理());
    EXPECT_TRUE(withFlag(false).非系统整段处理());
    EXPECT_FALSE(withFlag(true).非系统整段处理());
}

TEST(跟踪片段模型排序, StartThenUpperCaseIdTextStable) {
    const Uuid a = *Uuid::parse("0000000a-0000-0000-0000-000000000000");
    const Uuid b = *Uuid::parse("0000000B-0000-0000-0000-000000000000");
    // Expected order: b at 0, a at 2, b at 2, a at 5. The tie at 2 is settled by the id text in
    // one letter case; compared as typed, "a" would come after "B" in ASCII and turn the two
    // around.
    std::vector<跟踪片段模型> segments{跟踪片段模型(b, 2, 3), 跟踪片段模型(a, 5, 6), 跟踪片段模型(a, 2, 4),
                                       跟踪片段模型(b, 0, 9)};
    跟踪片段模型::按开始时间排序(segments);
    EXPECT_EQ(segments[0].开始时间, 0);
    EXPECT_EQ(segments[1].id, a);  // "0000000A" < "0000000B"
    EXPECT_EQ(segments[2].id, b);
    EXPECT_EQ(segments[3].开始时间, 5);
}

TEST(跟踪片段模型编码, RoundTripWithResultAndNoCheckOnRead) {
    const Uuid material = Uuid::generate();
    const Uuid id = Uuid::generate();
    const 跟踪片段模型 full(id, 1, 3, true, 归一化跟踪框(0.1, 0.2, 0.3, 0.4), 2.0, 跟踪片段状态::completed, "cup",
                            "ref-1", test::completeResult(material, id, 1, 10), false);
    const Json j = toJson(full);
    // All optional fields are set, so all eleven keys appear. The bare segment below writes only
    // the five that decoding requires, the same five the loop at the end erases one by one.
    EXPECT_EQ(j.size(), 11u);
    EXPECT_EQ(j["跟踪状态"], "completed");
    EXPECT_EQ(fromJson<跟踪片段模型>(j), full);

    const 跟踪片段模型 bare(id, 0, 1);
    EXPECT_EQ(toJson(bare).size(), 5u);
    Json reversed = toJson(bare);
    reversed["开始时间"] = 5;
    EXPECT_EQ(fromJson<跟踪片段模型>(reversed).开始时间, 5);
    // An explicit null reads like a missing box and is not an error.
    reversed["跟踪框"] = nullptr;
    EXPECT_FALSE(fromJson<跟踪片段模型>(reversed).跟踪框);
    for (const char* key : {"id", "开始时间", "结束时间", "是否当前激活", "跟踪状态"}) {
        Json broken = toJson(bare);
        broken.erase(key);
        EXPECT_THROW(fromJson<跟踪片段模型>(broken), JsonDecodeError) << key;
    }
}
