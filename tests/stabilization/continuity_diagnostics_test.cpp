/*
 * Checks the report that describes how steady the stabilizing transforms are from frame to frame.
 * Tracking results go into the diagnoser, which yields one record per frame plus summary rates,
 * and the report is then written as JSON or CSV. Hand-made frames fix the exact numbers, and a
 * recorded camera path runs through both the query service and the diagnoser. Scratch directories
 * let the tests count what a failed write leaves behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/json.h"
#include "stabilization/core/正式稳定轨迹查询服务.h"
#include "stabilization/core/稳定帧间连续性诊断器.h"
#include "tests/support/common/test_support.h"
#include "tracking_fixture.h"

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as written, so the content can be compared byte for byte with the
// CSV text.
std::string 读文件(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A final newline adds no empty last line, so the count is the header plus the records.
std::vector<std::string> 行(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(ContinuityDiagnostics, EmptyInputGivesTheNeutralReport) {
    const auto r = 稳定帧间连续性诊断器::诊断({}, 目标稳定分量开关::默认, 目标稳定防抖模式::标准, 画宽, 画高, 1e-9);
    EXPECT_EQ(r.sourceSampleCount, 0);
    EXPECT_EQ(r.acceptedRate + r.heldRate + r.lostRate + r.recoveryRate, 0);
    // With no frames the longest plateau is 0, yet the average is 1 and the histogram holds one
    // plateau of length 1. Readers of the report must not expect these three to agree here.
    EXPECT_EQ(r.maxPlateauLength, 0);
    EXPECT_EQ(r.averagePlateauLength, 1);
    EXPECT_EQ(r.plateauHistogram, (std::map<int64_t, int64_t>{{1, 1}}));
    EXPECT_EQ(r.p95Jerk + r.p95Acceleration + r.p95DeltaTranslation + r.p95RotationJerk, 0);
    EXPECT_EQ(行(r.CSV文本()).size(), 1u);
    EXPECT_EQ(r.CSV文本().back(), '\n');
}

TEST(ContinuityDiagnostics, StatesPlateausAndDifferences) {
    // Both squares have the same size and differ by 30 px in x and 20 px in y, so the x
    // translation changes once, by 30 px.
    const auto a = 像素方块(800, 500, 160), b = 像素方块(830, 520, 160);
    std::vector<帧描述> frames = {描述(0.0, a), 描述(0.1, b), 描述(0.2, b), 描述(0.3, b), 描述(0.4, b),
                                  描述(0.5, b, 跟踪帧状态::目标丢失, true, "recovery pending"),
                                  描述(0.6, std::nullopt, 跟踪帧状态::低置信度, false, "HeldLastReliable")};
    const auto result = 构造结果(frames, 0.0, 0.0, 0.6);
    const auto r = 稳定帧间连续性诊断器::诊断({result}, 目标稳定分量开关::默认, 目标稳定防抖模式::关闭, 画宽, 画高, 1e-9);
    ASSERT_EQ(r.sourceSampleCount, 7);
    const auto& rec = r.records;
    EXPECT_EQ(rec[5].acceptedState, "Lost");
    EXPECT_EQ(rec[6].acceptedState, "Held");
    EXPECT_EQ(rec[0].goldState, "跟踪中");
    EXPECT_NEAR(r.lostRate, 1 / 7.0, 1e-15);
    EXPECT_NEAR(r.heldRate, 1 / 7.0, 1e-15);
    EXPECT_NEAR(r.acceptedRate, 5 / 7.0, 1e-15);
    EXPECT_NEAR(r.recoveryRate, 1 / 7.0, 1e-15);  // the lost frame mentions a recovery

    EXPECT_FALSE(rec[0].isRepeatedTransform);
    EXPECT_FALSE(rec[1].isRepeatedTransform);
    EXPECT_TRUE(rec[2].isRepeatedTransform && rec[3].isRepeatedTransform && rec[4].isRepeatedTransform);
    EXPECT_EQ(r.maxPlateauLength, 4);  // the changing frame and the three repeats after it
    EXPECT_EQ(r.plateauHistogram, (std::map<int64_t, int64_t>{{1, 2}, {4, 1}}));
    // The transform moves against the target: +30 px of target motion gives -30. Each higher
    // difference subtracts the previous record's value: the second is 0 - (-30) = 30 at record 2,
    // and the jerk is 0 - 30 = -30 at record 3. A difference stays empty until enough earlier
    // records exist.
    EXPECT_NEAR(*rec[1].deltaTx, -30, 1e-9);
    EXPECT_FALSE(rec[0].deltaTx);
    EXPECT_FALSE(rec[1].secondDeltaTx);
    EXPECT_NEAR(*rec[2].secondDeltaTx, 30, 1e-9);
    EXPECT_FALSE(rec[2].jerkTx);
    EXPECT_NEAR(*rec[3].jerkTx, -30, 1e-9);
    EXPECT_FALSE(rec[6].acceptedCenterX);
    EXPECT_NEAR(*rec[0].acceptedCenterX, 800 / 画宽, 1e-12);
    // Scale is the square root of the target's area over that of the canvas, hence 160 for a 160
    // px square.
    EXPECT_NEAR(*rec[0].acceptedScale, 160 / std::sqrt(画宽 * 画高), 1e-12);
    EXPECT_EQ(rec[0].finalMatrixHash, 稳定帧间连续性诊断器::矩阵摘要(rec[0].finalMatrix));
    // Comparable pairs 0-1 ... 3-4; the pairs touching the lost frame do not count.
    EXPECT_NEAR(r.repeatedTransformRate, 3 / 4.0, 1e-15);
    // One real change, between frames 0 and 1, over the 0.6 s the frames span.
    EXPECT_NEAR(r.transformEffectiveUpdateRate, 1 / 0.6, 1e-12);

    // A header and seven records; 29 commas make 30 columns.
    const auto lines = 行(r.CSV文本());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 29);
    // Shortest round-trip numbers; no quadrilateral leaves four empty cells.
    EXPECT_EQ(lines[7].rfind("6,0.6," + shortestDouble(0.6 - 0.5) + ",低置信度,Held,,,,,", 0), 0u) << lines[7];
}

TEST(ContinuityDiagnostics, MatrixHashAndCsvQuoting) {
    目标稳定仿射变换 m;
    m.tx = 1.0 / 3;
    m.ty = -0.0;
    m.m13 = 1e-20;
    // Values carry 12 significant digits, not 12 decimals, so 1e-20 survives. Negative zero keeps
    // its sign, so it gives a different text from plain zero.
    EXPECT_EQ(稳定帧间连续性诊断器::矩阵摘要(m), "1:0:0:1:0.333333333333:-0:1e-20:0:1");
    稳定帧间连续性报告 report;
    稳定帧间连续性记录 rec;
    rec.goldState = "a,b";
    rec.acceptedState = "say \"hi\"";
    report.records.push_back(rec);
    // A cell containing a comma or a quote is wrapped in quotes, and inner quotes are doubled.
    const auto line = 行(report.CSV文本())[1];
    EXPECT_NE(line.find(",\"a,b\",\"say \"\"hi\"\"\","), std::string::npos) << line;
}

TEST(ContinuityDiagnostics, FilesAreWrittenWholeOrNotAtAll) {
    test::ScratchDir dir;
    const auto result = 构造结果(移动目标(0, 1), 0.5, 0, 1);
    auto report = 稳定帧间连续性诊断器::诊断({result}, 目标稳定分量开关::默认, 目标稳定防抖模式::较强, 画宽, 画高, 1e-9);
    const auto json = dir.path() / "report.json";
    const auto csv = dir.path() / "report.csv";
    report.写JSON(json);
    report.写CSV(csv);
    const Json parsed = Json::parse(读文件(json));
    EXPECT_EQ(parsed["sourceSampleCount"], 31);
    EXPECT_EQ(parsed["records"].size(), 31u);
    // An absent optional leaves its key out instead of writing null; the first record has no
    // predecessor to measure a time step from.
    EXPECT_FALSE(parsed["records"][0].contains("ptsDelta"));
    EXPECT_TRUE(parsed["records"][1].contains("ptsDelta"));
    EXPECT_EQ(parsed["records"][0]["finalMatrix"].size(), 9u);
    EXPECT_TRUE(parsed["plateauHistogram"].contains("1"));
    EXPECT_EQ(读文件(csv), report.CSV文本());

    // A number JSON cannot hold: the encoding error, and the earlier file stays as it was.
    const std::string before = 读文件(json);
    report.records[3].finalMatrix.tx = std::nan("");
    EXPECT_FALSE(report.JSON数据());
    try {
        report.写JSON(json);
        ADD_FAILURE() << "expected an encoding error";
    } catch (const 稳定帧间连续性错误& e) {
        EXPECT_EQ(e.代码, 1);
        EXPECT_STREQ(稳定帧间连续性错误::域, "StableContinuity");
    }
    EXPECT_EQ(读文件(json), before);

    // A target that cannot be replaced: the file system's error, and no temporary file left behind.
    const auto blocked = dir.path() / "blocked";
    // A directory with something inside cannot be replaced by a file, so the write fails at its
    // target. The next case fails because the parent directory does not exist.
    fs::create_directories(blocked / "inside");
    EXPECT_THROW(report.写CSV(blocked), fs::filesystem_error);
    EXPECT_THROW(report.写CSV(dir.path() / "missing" / "r.csv"), fs::filesystem_error);
    // A leftover temporary file would raise this count above three.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3);  // report.json, report.csv, blocked
}

// The shaky box clip's known camera path: a static point of the scene, tracked as a square
// target, must stay on the anchor through the formal query, frame after frame.
TEST(ContinuityDiagnostics, RealCameraPathKeepsTheTargetOnTheAnchor) {
    const auto path = test::readCameraPath(test::dataFile("shaky_box_path.csv"));
    // The output frame is 560 x 420, while the path's offsets are relative to the source centre at
    // (320, 240).
    constexpr double W = 560, H = 420, side = 80;
    const double sx = 320 + 40, sy = 240 - 30;  // the scene point in source pixels
    std::vector<跟踪帧结果> frames;
    for (const auto& row : path) {
        const double a = row.radians(), cx = 320 + row.dx, cy = 240 + row.dy;
        std::vector<归一化跟踪点> pts;
        for (auto [ox, oy] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}) {
            // Takes the corner relative to the camera centre and turns it by -a, which gives its
            // place in the rotated crop. Adding half the crop size and dividing by it normalizes
            // the point.
            const double px = sx + ox * side / 2 - cx, py = sy + oy * side / 2 - cy;
            pts.push_back({(std::cos(a) * px + std::sin(a) * py + W / 2) / W, (-std::sin(a) * px + std::cos(a) * py + H / 2) / H});
        }
        // Frame times follow 30000/1001 frames per second, so frame 30 falls at 1.001 s.
        帧描述 d = 描述(double(row.frame) * 1001 / 30000, *归一化跟踪四边形::从点数组(pts));
        frames.push_back(构造帧(d, row.frame));
    }
    ASSERT_EQ(frames.size(), 455u);
    const double end = frames.back().当前时间;
    const 跟踪结果 result(Uuid::generate(), Uuid::generate(), frames, "path", "1", true, 5.0, 0, end, 0);

    for (auto mode : {目标稳定防抖模式::标准, 目标稳定防抖模式::专业较强}) {
        const 正式稳定轨迹查询服务 service(result.素材ID(), "v", {result}, {W, H}, 目标稳定分量开关::默认, mode,
                                           目标稳定锚点::中心);
        for (const auto& f : result.帧结果数组()) {
            const auto answer = service.查询(f.当前时间);
            ASSERT_TRUE(answer.位于有效稳定范围);
            const auto p = f.目标四边形->点数组();
            // Corners run around the square, so 0 and 2 are opposite and their midpoint is the
            // centre, while 0 and 1 share an edge whose length must stay 80 px.
            const auto q0 = answer.最终矩阵.变换点({p[0].x * W, p[0].y * H});
            const auto q1 = answer.最终矩阵.变换点({p[1].x * W, p[1].y * H});
            const auto q2 = answer.最终矩阵.变换点({p[2].x * W, p[2].y * H});
            ASSERT_NEAR((q0.x + q2.x) / 2, W / 2, 1e-6) << f.当前时间;  // centre on the anchor
            ASSERT_NEAR((q0.y + q2.y) / 2, H / 2, 1e-6) << f.当前时间;
            ASSERT_NEAR(std::hypot(q1.x - q0.x, q1.y - q0.y), side, 1e-6) << f.当前时间;  // size held
        }
    }
    test::ScratchDir dir;
    const auto report = 稳定帧间连续性诊断器::诊断({result}, 目标稳定分量开关::默认, 目标稳定防抖模式::专业较强, W, H, 1e-9);
    report.写CSV(dir.path() / "shaky.csv");
    EXPECT_EQ(行(读文件(dir.path() / "shaky.csv")).size(), 456u);
    EXPECT_EQ(report.acceptedRate, 1);
    // The camera moves between all neighbouring frames, so no transform may count as a repeat.
    EXPECT_EQ(report.repeatedTransformRate, 0);
}
