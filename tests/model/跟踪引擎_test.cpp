/*
 * Checks the validation of tracking requests, runs the engine conformance checks against the
 * scripted engine, and then proves that those checks notice a broken engine. The requests built
 * here feed a setup of factories, from which each check makes its own engine and requests. The
 * fault tests switch on one breach at a time and look for violations in the checks that should see
 * it. Events are tested last, for carrying just the payload of their case.
 */
#include "model/跟踪引擎.h"

#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine_conformance.h"
#include "脚本跟踪引擎.h"

using namespace velmora;
using velmora::testing::脚本跟踪引擎;

namespace {

// The range starts at 1 s and the initialization time is also 1.0, so it lies inside the range for
// any length. With a clip of 10 s, up to 9 seconds fit.
跟踪请求 requestOf(double seconds, const 归一化跟踪框& box = 归一化跟踪框(0.4, 0.4, 0.2, 0.2)) {
    素材模型 material("/media/clips/scripted.mp4");
    material.帧率 = 30;
    material.时长 = 10;
    return 跟踪请求{Uuid::generate(), material, 视频时间范围(1, 1 + seconds), 1.0, box, Uuid::generate(), 7, nullptr};
}

// 60 frames at 2 ms: long enough for the calls made right after a start.
engine_conformance::Setup scriptedSetup(脚本跟踪引擎::故障 fault = 脚本跟踪引擎::故障::无) {
    engine_conformance::Setup s;
    s.makeEngine = [fault] { return std::make_unique<脚本跟踪引擎>(nullptr, fault); };
    s.completingRequest = [] { return requestOf(2.0); };
    // The box has zero width, which the default script turns into a failing run with 目标框无效.
    s.failingRequest = [] { return requestOf(0.5, 归一化跟踪框(0.4, 0.4, 0, 0.2)); };
    s.endingTimeout = std::chrono::milliseconds(60000);  // a bound for a stuck run, not a speed: sanitizers and load need room
    // At 2 ms a frame, this covers about thirty scripted frames, so a run that wrongly goes on has
    // time to show itself.
    s.quietPeriod = std::chrono::milliseconds(60);
    return s;
}

engine_conformance::Violations runCheck(const char* name, const engine_conformance::Setup& setup) {
    for (const auto& c : engine_conformance::checks())
        if (std::string(c.name) == name) return c.run(setup);
    // A misspelt name must fail here: the empty list returned below would otherwise read as a
    // check that found nothing wrong.
    ADD_FAILURE() << "no check " << name;
    return {};
}

}  // namespace

// What every engine refuses before reading a frame: a box without area is
// the box's fault; a range that is not finite or leaves the clip is the
// range's.
TEST(跟踪请求错误, RefusesBoxesWithoutAreaAndRangesOutsideTheClip) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double start, end, init;
        归一化跟踪框 box;
        std::optional<跟踪引擎错误> error;
    };
    const 归一化跟踪框 box(0.4, 0.4, 0.2, 0.2);
    const std::vector<Case> cases{
        {"inside the clip", 1, 3, 2, box, std::nullopt},
        {"the whole clip, end a rounding step past the duration", 0, 10.0000001, 0, box, std::nullopt},
        {"zero-width box", 1, 3, 2, 归一化跟踪框(0.4, 0.4, 0, 0.2), 跟踪引擎错误::目标框无效()},
        {"zero-height box", 1, 3, 2, 归一化跟踪框(0.4, 0.4, 0.2, 0), 跟踪引擎错误::目标框无效()},
        {"range running to infinity", 1, inf, 2, box, 跟踪引擎错误::时间范围无效()},
        {"range past the clip", 100, 101, 100, box, 跟踪引擎错误::时间范围无效()},
        {"end past the clip", 5, 12, 6, box, 跟踪引擎错误::时间范围无效()},
        {"negative start", -1, 3, 2, box, 跟踪引擎错误::时间范围无效()},
        {"initialization outside the range", 1, 3, 4, box, 跟踪引擎错误::时间范围无效()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        跟踪请求 q = requestOf(1.0, c.box);
        // The checking constructor would throw for the start of -1, so the range is built
        // unchecked to reach the validation under test.
        q.时间范围 = 视频时间范围::未校验(c.start, c.end);
        q.初始化时间 = c.init;
        EXPECT_EQ(跟踪请求错误(q), c.error);
    }
}

VELMORA_ENGINE_CONFORMANCE_TESTS(脚本跟踪引擎一致性, [] { return scriptedSetup(); });

TEST(跟踪引擎一致性检查, CatchesAnEndingAfterCancel) {
    const auto setup = scriptedSetup(脚本跟踪引擎::故障::取消后仍结束);
    for (const char* check : {"CancelWhileRunningEndsWithoutEnding", "CancelWhilePausedReleasesTheRun",
                              "RestartIsCancelThenStart"}) {
        const auto violations = runCheck(check, setup);
        EXPECT_FALSE(violations.empty()) << check;
    }
    // This fault only touches cancelled runs, so a check of a completed run must still pass.
    // Otherwise the violations above could come from an engine broken in general.
    EXPECT_TRUE(runCheck("CompletedRunOrderAndStamps", setup).empty());
}

TEST(跟踪引擎一致性检查, CatchesAMissingRefusal) {
    const auto setup = scriptedSetup(脚本跟踪引擎::故障::不拒绝重复开始);
    for (const char* check : {"RefusesStartWhileRunning", "RefusesStartWhilePaused"}) {
        const auto violations = runCheck(check, setup);
        ASSERT_FALSE(violations.empty()) << check;
        // The text of the first violation is compared too, so that a check failing for some
        // unrelated reason does not count as catching the missing refusal.
        EXPECT_NE(violations.front().find("已有跟踪任务正在运行"), std::string::npos) << violations.front();
    }
}

TEST(跟踪事件, CarriesOnePayloadPerCase) {
    const auto state = 跟踪事件::状态(跟踪运行状态::已暂停);
    EXPECT_EQ(state.种类(), 跟踪事件::情形::状态);
    EXPECT_EQ(*state.运行状态(), 跟踪运行状态::已暂停);
    EXPECT_EQ(state.错误(), nullptr);
    const auto failure = 跟踪事件::失败(跟踪引擎错误::帧缓存超限());
    EXPECT_EQ(failure.种类(), 跟踪事件::情形::失败);
    EXPECT_EQ(failure.错误()->显示消息(), "当前跟踪片段过长，工作缓存超过限制");
    EXPECT_EQ(failure.运行状态(), nullptr);
    EXPECT_EQ(跟踪事件::进度(任务进度模型()).种类(), 跟踪事件::情形::进度);
}
