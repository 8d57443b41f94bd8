/*
 * Checks the switch token's counter and the diagnostic log of a media switch, both its written
 * lines and its table of pending requests. A click or a request enters an id in the table, and the
 * installation of the player takes it out and logs the time between. The table outlives a single
 * test, so the fixture clears it before and after each one, while LogCapture gathers the lines.
 */
#include "media/媒体切换令牌.h"
#include "media/媒体切换诊断日志.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "log_capture.h"

using namespace velmora;

namespace {

std::vector<Uuid> freshIds(size_t n) {
    std::vector<Uuid> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back(Uuid::generate());
    return ids;
}

}  // namespace

TEST(MediaSwitchToken, AdvancesWithWrapAround) {
    媒体切换令牌 a;
    媒体切换令牌 b;
    EXPECT_EQ(a.推进(), 1u);
    EXPECT_NE(a, b);
    EXPECT_EQ(b.推进(), 1u);
    EXPECT_EQ(a, b);
    // Unsigned overflow is defined: from the largest 64-bit value the next step is 0, the same as
    // a fresh token.
    媒体切换令牌 last{std::numeric_limits<uint64_t>::max()};
    EXPECT_EQ(last.推进(), 0u);
    EXPECT_EQ(last, 媒体切换令牌{});
}

class MediaSwitchLogTest : public ::testing::Test {
protected:
    void SetUp() override { 媒体切换诊断日志::清空请求表(); }
    void TearDown() override { 媒体切换诊断日志::清空请求表(); }
};

TEST_F(MediaSwitchLogTest, ThirtyThreeSwitchesKeepTheNewestSixteen) {
    const auto ids = freshIds(33);
    for (size_t i = 0; i < 32; ++i) 媒体切换诊断日志::记录点击(ids[i]);
    EXPECT_EQ(媒体切换诊断日志::请求表素材(), std::vector<Uuid>(ids.begin(), ids.begin() + 32));

    // The table holds 32 requests; the 33rd trims it to the newest 16, which are ids 17 to 32
    // counted from 0.
    媒体切换诊断日志::记录点击(ids[32]);
    EXPECT_EQ(媒体切换诊断日志::请求表素材(), std::vector<Uuid>(ids.begin() + 17, ids.end()));
}

TEST_F(MediaSwitchLogTest, ARepeatedRequestMovesToTheEndWithoutGrowing) {
    const auto ids = freshIds(3);
    for (const auto& id : ids) 媒体切换诊断日志::记录切换请求(id);
    媒体切换诊断日志::记录切换请求(ids[0]);
    // An empty request leaves the table as it is; the repeated ids[0] has left its first place, so
    // three entries remain.
    媒体切换诊断日志::记录切换请求(std::nullopt);
    EXPECT_EQ(媒体切换诊断日志::请求表素材(), (std::vector<Uuid>{ids[1], ids[2], ids[0]}));
}

TEST_F(MediaSwitchLogTest, OneSwitchWritesItsLinesInOrder) {
    const Uuid id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    LogCapture capture;
    // Taken before the click and read again after the installation, so the observed span encloses
    // the one the log measures.
    const auto requested = std::chrono::steady_clock::now();
    媒体切换诊断日志::记录点击(id);
    媒体切换诊断日志::记录选中素材ID(id);
    媒体切换诊断日志::记录选择界面已渲染(id);
    媒体切换诊断日志::记录播放器开始加载(id);
    媒体切换诊断日志::记录播放器已安装(id);
    const double observed = std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count();
    媒体切换诊断日志::记录首帧就绪(id);
    媒体切换诊断日志::记录切换请求(std::nullopt);
    const auto lines = capture.take();

    const std::string cat = "app.velmora.Velmora.media-switch ";
    const std::string idText = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
    const std::vector<std::string> prefixes = {
        "debug " + cat + "素材切换：clickReceived 素材=" + idText + " clickWallTime=",
        "debug " + cat + "素材切换请求：素材=" + idText,
        "debug " + cat + "素材切换：selectedMediaIDSet 素材=" + idText + " wallTime=",
        "debug " + cat + "素材切换：selectionUIRendered 素材=" + idText + " wallTime=",
        "debug " + cat + "素材切换：playerLoadStarted 素材=" + idText + " wallTime=",
        "info " + cat + "素材切换：播放器已安装 素材=" + idText + " 请求到安装=",
        "debug " + cat + "素材切换：firstFrameReady 素材=" + idText + " wallTime=",
    };
    // Six calls with an id give seven lines, because a click also logs a request; the empty
    // request writes none. The count must match before lines[5] is read below.
    ASSERT_EQ(lines.size(), prefixes.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];

    // Wall time: seconds since 2001 with six decimals and a point.
    const std::string wall = lines[0].substr(prefixes[0].size());
    const double seconds = std::stod(wall);
    EXPECT_GT(seconds, 7.0e8);
    EXPECT_EQ(wall.size() - wall.find('.'), 7u) << wall;
    // The time from the request to the installation, in seconds: within what
    // the test itself saw pass around the two calls (a microsecond for the
    // rounding), however slow the machine; the request is then forgotten.
    const std::string elapsed = lines[5].substr(prefixes[5].size());
    EXPECT_EQ(elapsed.back(), 's');
    EXPECT_GE(std::stod(elapsed), 0.0);
    EXPECT_LE(std::stod(elapsed), observed + 1e-6) << elapsed;
    EXPECT_TRUE(媒体切换诊断日志::请求表素材().empty());
}

TEST_F(MediaSwitchLogTest, InstallationWithoutARequestLogsZero) {
    const auto ids = freshIds(2);
    媒体切换诊断日志::记录切换请求(ids[0]);
    LogCapture capture;
    媒体切换诊断日志::记录播放器已安装(ids[1]);
    // Installing ids[1], which was never requested, must not remove the entry of ids[0].
    EXPECT_EQ(媒体切换诊断日志::请求表素材(), std::vector<Uuid>{ids[0]});
    媒体切换诊断日志::记录播放器已安装(ids[0]);
    媒体切换诊断日志::记录播放器已安装(ids[0]);
    const auto lines = capture.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("请求到安装=0.000000s"), std::string::npos) << lines[0];
    // The second installation of ids[0] finds its request already taken by the first, so it logs
    // zero again; lines[1] holds a real time and is not compared.
    EXPECT_NE(lines[2].find("请求到安装=0.000000s"), std::string::npos) << lines[2];
    EXPECT_TRUE(媒体切换诊断日志::请求表素材().empty());
}
