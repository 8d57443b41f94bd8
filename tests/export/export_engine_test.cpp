// The formal export engine end to end on generated and real clips.

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "export/Stage62正式导出引擎.h"
#include "export/导出固定帧率转换器.h"
#include "export/导出视频帧读取器.h"
#include "export/导出错误.h"
#include "export_test_support.h"
#include "platform/media/media_orientation.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Turns a thrown export error into a value, with an empty optional for success, so that tests can
// compare outcomes directly. An exception of another type passes through and fails the test.
std::optional<导出错误> 运行(Stage62正式导出引擎& engine, const 导出任务& task) {
    try {
        engine.导出(task);
        return std::nullopt;
    } catch (const 导出异常& e) {
        return e.错误();
    }
}

// Constructs the task inside the try, so an export error thrown while the job is being turned into
// a task is returned just like one thrown by the run.
std::optional<导出错误> 运行(Stage62正式导出引擎& engine, const 导出任务参数& p) {
    try {
        engine.导出(导出任务(p));
        return std::nullopt;
    } catch (const 导出异常& e) {
        return e.错误();
    }
}

// Uses a new engine for each call, so no state such as an earlier cancellation can reach the next
// job.
std::optional<导出错误> 运行(const 导出任务参数& p) {
    Stage62正式导出引擎 engine;
    return 运行(engine, p);
}

// The result with the top-left corner of its fifth frame moved to (v, v).
跟踪结果 withCorner(const 跟踪结果& r, double v) {
    // Changes a copy of the frames and rebuilds the result from the original's other values, so
    // the moved corner is the one difference. The result needs at least five frames, or at(4)
    // throws, and the fifth must have a quadrilateral. The values used by the tests, 1e12 and
    // 1e300, are finite, so a check for infinity or NaN alone would let them through.
    auto frames = r.帧结果数组();
    auto quad = *frames.at(4).目标四边形;
    quad.左上 = 归一化跟踪点{v, v};
    frames.at(4).目标四边形 = quad;
    return 跟踪结果(r.片段ID(), r.素材ID(), frames, r.引擎标识(), r.引擎版本(), r.是否完整(), r.初始化时间(),
                    r.开始跟踪时间(), r.结束跟踪时间(), r.处理耗时());
}

// Adds ready-made jobs to the square clip suite, which supplies the clip, its material id and the
// scratch folder. Tests start from a job that exports successfully and change single fields, so a
// different outcome can be traced to that change.
class ExportEngine : public test::SquareClipSuite {
protected:
    // The clip's duration as its file states it.
    static double squareDuration() { return probeMedia(squarePath()).duration->seconds(); }

    // A single-segment job from the start to the stated end of the square clip.
    导出任务参数 squareJob(const fs::path& target) {
        // The same new id goes into the tracking and the job, which binds the two. Two calls
        // therefore give jobs with different segments but the same source and window.
        const Uuid segment = Uuid::generate();
        auto p = test::targetJob(squarePath(), target, {test::squareTracking(square, segment, material)}, material);
        p.片段ID = segment;
        p.源导出范围 = 视频时间范围(0, squareDuration());
        return p;
    }

    // The frames a job's window covers, as the reader resolves it.
    static int64_t windowFrames(const 导出任务参数& p) {
        // Asks the export's own reader which samples the window holds, so expected counts follow
        // its rounding of the bounds and not a separate calculation in the test.
        导出视频帧读取器 reader(p.源URL, p.源导出范围, std::nullopt);
        return reader.已解析真实Sample范围()->sampleCount;
    }
};

TEST_F(ExportEngine, KeepsTheTrackedSquareAtThePictureCentreOnEveryFrame) {
    std::vector<导出进度> reports;
    Stage62正式导出引擎 engine([&](const 导出进度& p) { reports.push_back(p); });
    const auto target = dir / "square_稳定.mp4";
    ASSERT_EQ(运行(engine, squareJob(target)), std::nullopt);

    // A second job serves here because only the source and the window are read from it, and these
    // are equal in both.
    const int64_t expected = windowFrames(squareJob(target));
    // Later counts are compared with the reader's number, so a window that wrongly lost two or
    // more frames would be noticed only by this line.
    EXPECT_GE(expected, square.frames - 1);
    const auto frames = test::readFrames(target);
    ASSERT_EQ(int64_t(frames.size()), expected);
    double worst = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto c = test::brightCentroid(frames[i]);
        ASSERT_TRUE(c) << "frame " << i;
        // Keeps the largest error on either axis over all frames. In a 320 x 240 picture the
        // centre is (160, 120), so a centroid at (161.2, 119.1) counts as 1.2 and is within the
        // limit.
        worst = std::max({worst, std::abs(c->x - square.width / 2.0), std::abs(c->y - square.height / 2.0)});
    }
    EXPECT_LE(worst, 1.5);

    ASSERT_TRUE(engine.最后统计());
    const auto& s = *engine.最后统计();
    // At the source's own rate each sample passes once through reading, matrix lookup, warping,
    // writing and reading back, so the five counters must agree. A frame dropped or doubled at one
    // stage would set them apart.
    EXPECT_EQ(s.源有效Sample数, expected);
    EXPECT_EQ(s.稳定矩阵查询数, expected);
    EXPECT_EQ(s.Warp输出帧数, expected);
    EXPECT_EQ(s.Writer追加帧数, expected);
    EXPECT_EQ(s.回读帧数, expected);
    // Shows that the stabilization really moved the picture; otherwise a square that was centred
    // from the start would pass the check above.
    EXPECT_TRUE(s.首个非单位矩阵);
    EXPECT_EQ(engine.最后音频提示(), "导出完成（无音频）");

    // The shortest valid sequence is preparing, reading, the first rendered frame and done.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[0].阶段, 导出任务状态::准备);
    EXPECT_EQ(reports[1].阶段, 导出任务状态::读取中);
    EXPECT_EQ(reports[2].阶段, 导出任务状态::渲染中);
    EXPECT_EQ(reports[2].已处理帧数, 1);
    EXPECT_EQ(reports.back().阶段, 导出任务状态::完成);
    EXPECT_EQ(reports.back().已处理帧数, expected);
    EXPECT_DOUBLE_EQ(reports.back().百分比, 1.0);
    // Starts at the fourth report, comparing it with the first rendered frame, and leaves out the
    // last, which was checked above. Frame counts may repeat between reports but must not go back.
    for (size_t i = 3; i + 1 < reports.size(); ++i) EXPECT_GE(reports[i].已处理帧数, reports[i - 1].已处理帧数);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"square_稳定.mp4"}) << "no temporary file is left";

    // It took the YUV road; the BGRA road gives the same pictures within the
    // rounding of its two colour conversions.
    EXPECT_EQ(s.通路, 导出像素通路::YUV);
    EXPECT_EQ(s.YUV帧数, expected);
    test::ScratchDir elsewhere;
    Stage62正式导出引擎 bgraEngine;
    // Must be set before the run, as it decides which road that run takes. The second export goes
    // to its own folder, so it cannot disturb the directory check on the first.
    bgraEngine.只用BGRA通路(true);
    ASSERT_EQ(运行(bgraEngine, squareJob(elsewhere / "bgra.mp4")), std::nullopt);
    EXPECT_EQ(bgraEngine.最后统计()->通路, 导出像素通路::BGRA);
    const auto bgraFrames = test::readFrames(elsewhere / "bgra.mp4");
    ASSERT_EQ(bgraFrames.size(), frames.size());
    // The L1 norm adds the differences of all four channels, so dividing by pixels times four
    // gives the mean difference per channel, allowed to be 3 of 255 levels.
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_LE(cv::norm(frames[i], bgraFrames[i], cv::NORM_L1) / double(frames[i].total() * 4), 3.0) << i;
}

TEST_F(ExportEngine, FixedRateOutputHasThePlannedFrameCount) {
    const auto target = dir / "fixed24.mp4";
    auto p = squareJob(target);
    p.输出配置.帧率 = 导出帧率模式::固定(24);
    Stage62正式导出引擎 engine;
    ASSERT_EQ(运行(engine, p), std::nullopt);
    // Repeats the reader and planner steps on the same window, so the expected number comes from
    // the plan and not from seconds multiplied by the rate.
    导出视频帧读取器 reader(p.源URL, p.源导出范围, std::nullopt);
    const auto plan = 导出固定帧率转换器::计划(reader.范围内SamplePTS(),
                                               reader.已解析真实Sample范围()->resolvedEndExclusivePTS, p.输出配置.帧率);
    // About 2 s of 30 fps source: some 47 frames at 24 fps, each source frame shown at most once.
    EXPECT_NEAR(double(plan.size()), 47, 1);
    EXPECT_EQ(test::readFrames(target).size(), plan.size());
    EXPECT_EQ(engine.最后统计()->回读帧数, int64_t(plan.size()));
    EXPECT_EQ(engine.最后统计()->稳定矩阵查询数, int64_t(plan.size()));
    // Matrices are looked up once per written frame and not once per source frame, so going from
    // 30 to 24 fps needs fewer lookups than there are samples.
    EXPECT_LT(engine.最后统计()->稳定矩阵查询数, engine.最后统计()->源有效Sample数);
    const auto written = readFrameTimings(target);
    ASSERT_EQ(written.size(), plan.size());
    // Frame k must lie at exactly k/24 s, for example frame 12 at 12/24 s, with no trace of the
    // uneven source times it was picked from.
    for (size_t k = 0; k < written.size(); ++k) EXPECT_EQ(written[k].time, MediaTime(int64_t(k), 24));
}

// Exports a rotated source with identity stabilization and checks that the
// file is upright at the displayed size and shows the displayed picture.
void expectUprightExport(const fs::path& source, const fs::path& dir, Uuid material, double windowEnd,
                         cv::Size displayed1080) {
    // The ASSERT macros need a function returning void, and a failure leaves only this helper.
    // Both callers end with this call, so nothing runs on a half-checked export.
    const auto seconds = test::frameSeconds(source);
    const Uuid segment = Uuid::generate();
    auto p = test::targetJob(source, dir / "upright.mp4", {test::staticTracking(seconds, segment, material)}, material);
    p.片段ID = segment;
    p.源导出范围 = 视频时间范围(0, windowEnd);
    // Edge filling is off so that static tracking leaves the picture unscaled and its pixels can
    // be compared directly with the source.
    p.稳定配置.填充边缘 = false;
    ASSERT_EQ(运行(p), std::nullopt);

    VideoReader sourceReader(source);
    // The expected picture is the first decoded frame with the source's display matrix applied by
    // the test itself.
    const cv::Mat displayed = applyPreferredTransform(sourceReader.next()->bgra, sourceReader.stream().transform);
    const auto out = probeMedia(dir / "upright.mp4");
    EXPECT_EQ(out.video->codedWidth, displayed.cols);
    EXPECT_EQ(out.video->codedHeight, displayed.rows);
    // The turn must be in the pixels alone. A rotation tag carried along as well would make a
    // player turn the picture a second time.
    EXPECT_TRUE(out.video->transform.isIdentity());
    // Identity stabilization: the exported picture is the displayed source picture.
    const cv::Mat exported = test::readFrames(dir / "upright.mp4").front();
    ASSERT_EQ(displayed.size(), exported.size());
    cv::Mat a, b;
    cv::cvtColor(displayed, a, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(exported, b, cv::COLOR_BGRA2GRAY);
    // The mean gray difference may reach almost 6 levels, which leaves room for the loss of
    // encoding and colour conversion.
    EXPECT_LT(cv::norm(a, b, cv::NORM_L1) / double(a.total()), 6.0);

    // Reuses the job with a new target and resolution. For an upright picture 1080 is the shorter
    // side: 240 x 320 grows by 4.5 to 1080 x 1440.
    p.目标URL = dir / "upright1080.mp4";
    p.输出配置.分辨率 = 导出分辨率模式::p1080;
    ASSERT_EQ(运行(p), std::nullopt);
    const auto big = probeMedia(dir / "upright1080.mp4");
    EXPECT_EQ(big.video->codedWidth, displayed1080.width);
    EXPECT_EQ(big.video->codedHeight, displayed1080.height);
}

TEST_F(ExportEngine, RotatedSourceExportsUprightAtItsDisplaySize) {
    // Stored 320 x 240 with a quarter-turn display matrix: shown 240 x 320.
    test::SquareClip turned = square;
    // The quarter turn sends the rows to negative x, from -240 to 0, and the shift of 240 brings
    // the picture back to start at zero.
    turned.transform = PreferredTransform{0, 1, -1, 0, 240, 0};
    test::writeSquareClip(dir / "turned.mp4", turned);
    expectUprightExport(dir / "turned.mp4", dir.path(), material, 1.0, cv::Size(1080, 1440));
}

TEST_F(ExportEngine, RotatedRealClipExportsUprightAtItsDisplaySize) {
    expectUprightExport(test::dataFile("box_rot90.mov"), dir.path(), material, 2.0, cv::Size(1080, 1440));
}

TEST_F(ExportEngine, CancelLeavesNothingNewAndKeepsAnEarlierFileAtTheTarget) {
    test::SquareClip longer = square;
    // 300 frames leave plenty of work after frame 50, so the cancellation arrives well before the
    // export could finish.
    longer.frames = 300;
    test::writeSquareClip(dir / "long.mp4", longer);
    const auto target = dir / "out.mp4";
    { std::ofstream(target) << "an earlier export"; }

    std::atomic<int64_t> cancelledAt{0};
    // The callback is handed to the engine's constructor, so it reaches the engine through a
    // pointer that is filled in below, before the run starts.
    Stage62正式导出引擎* self = nullptr;
    Stage62正式导出引擎 engine([&](const 导出进度& p) {
        // The zero test makes the callback cancel once, even if more reports arrive before the
        // engine stops.
        if (p.阶段 == 导出任务状态::渲染中 && p.已处理帧数 >= 50 && cancelledAt == 0) {
            cancelledAt = p.已处理帧数;
            self->取消();
        }
    });
    self = &engine;
    auto p = test::targetJob(dir / "long.mp4", target, {test::squareTracking(longer, Uuid::generate(), material)}, material);
    EXPECT_EQ(运行(engine, p), 导出错误::用户取消);
    EXPECT_GE(cancelledAt.load(), 50);
    EXPECT_EQ(test::fileBytes(target), "an earlier export");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"long.mp4", "out.mp4"}));
    EXPECT_EQ(运行(engine, squareJob(dir / "again.mp4")), 导出错误::用户取消) << "a cancelled engine stays cancelled";
    EXPECT_FALSE(fs::exists(dir / "again.mp4"));
}

TEST_F(ExportEngine, RefusesToWriteOverItsSource) {
    fs::copy_file(squarePath(), dir / "source.mp4");
    // A hard link is the same file under a path that resolves to nothing else, so comparing paths,
    // even resolved ones, would miss it. The symbolic link covers the case that resolving does
    // find.
    fs::create_hard_link(dir / "source.mp4", dir / "hardlink.mp4");
    fs::create_symlink(dir / "source.mp4", dir / "symlink.mp4");
    const std::string before = test::fileBytes(dir / "source.mp4");
    for (const char* name : {"source.mp4", "hardlink.mp4", "symlink.mp4"}) {
        auto p = test::targetJob(dir / "source.mp4", dir / name,
                                 {test::squareTracking(square, Uuid::generate(), material)}, material);
        EXPECT_EQ(运行(p), 导出错误::写文件失败) << name;
    }
    // The refusal must come before the target is opened for writing, since truncating any of these
    // names would destroy the source.
    EXPECT_EQ(test::fileBytes(dir / "source.mp4"), before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"hardlink.mp4", "source.mp4", "symlink.mp4"}));
}

// The output folder moved away while the export runs and its name taken by
// a link to another folder: the export never follows the name. It finishes
// through the folder it holds, so the file lands in the folder the user
// chose (now moved), and the other folder is left as it was.
TEST_F(ExportEngine, AnOutputFolderReplacedByALinkKeepsItsFileAndTheOtherFolderIsUntouched) {
    const fs::path out = dir / "out", moved = dir / "moved", elsewhere = dir / "elsewhere";
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    { std::ofstream(elsewhere / "keep.txt") << "someone else's"; }
    bool swapped = false;
    Stage62正式导出引擎 engine([&](const 导出进度& p) {
        // The swap is made once, at the first rendering report, when the export is already under
        // way. From then on the old path leads to the other folder, so a file opened or renamed by
        // its full path would land there.
        if (swapped || p.阶段 != 导出任务状态::渲染中) return;
        swapped = true;
        fs::rename(out, moved);
        fs::create_directory_symlink(elsewhere, out);
    });
    EXPECT_EQ(运行(engine, squareJob(out / "square.mp4")), std::nullopt);
    EXPECT_TRUE(swapped);
    // The reported path must follow the folder to its new name, because the path given in the job
    // no longer leads to the file.
    EXPECT_EQ(engine.最后输出路径(), moved / "square.mp4");
    // Exactly one entry means the finished file is there and no scratch file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1);
    EXPECT_TRUE(probeMedia(moved / "square.mp4").duration) << "the export itself";
    EXPECT_EQ(test::fileBytes(elsewhere / "keep.txt"), "someone else's");
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

// A file that appears at the target while the export runs is never
// replaced: the export takes the next free name and says so. Only a job the
// user allowed to replace its target (the save dialog's consent) does.
TEST_F(ExportEngine, AFileThatAppearsAtTheTargetIsKeptUnlessReplacingWasAllowed) {
    const auto target = dir / "out.mp4";
    { std::ofstream(dir / "out_2.mp4") << "taken too"; }
    // The target is free when the job starts and is taken during rendering, so a check made only
    // at the start would miss it. With out_2.mp4 also taken beforehand, the next free name is
    // out_3.mp4.
    Stage62正式导出引擎 engine([&](const 导出进度& p) {
        if (p.阶段 == 导出任务状态::渲染中 && !fs::exists(target)) std::ofstream(target) << "someone's file";
    });
    ASSERT_EQ(运行(engine, squareJob(target)), std::nullopt);
    EXPECT_EQ(test::fileBytes(target), "someone's file");
    EXPECT_EQ(test::fileBytes(dir / "out_2.mp4"), "taken too");
    EXPECT_EQ(engine.最后输出路径(), dir / "out_3.mp4");
    EXPECT_TRUE(probeMedia(dir / "out_3.mp4").duration) << "the export itself";

    Stage62正式导出引擎 consenting;
    // The target now exists from the start, and the copied task carries the permission to replace
    // it. The final listing shows that no fourth file was made.
    ASSERT_EQ(运行(consenting, 导出任务(squareJob(target)).可替换已有目标的副本()), std::nullopt);
    EXPECT_EQ(consenting.最后输出路径(), target);
    EXPECT_NE(test::fileBytes(target), "someone's file");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.mp4", "out_2.mp4", "out_3.mp4"}));
}

TEST_F(ExportEngine, ATargetNameNearTheFileSystemLimitStillWorks) {
    std::string name;
    // Three bytes for each of 80 characters, plus the extension, make 244 of the 255 bytes that
    // common Linux file systems allow. A scratch name that added a longer suffix to the target's
    // name would not fit.
    for (int i = 0; i < 80; ++i) name += "稳";   // 240 bytes
    const auto target = dir / (name + ".mp4");
    ASSERT_EQ(运行(squareJob(target)), std::nullopt);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name + ".mp4"});
}

// A name the finished file could never take is refused before the source
// is read, not after the whole encode.
TEST_F(ExportEngine, ATargetNameTooLongForTheFileSystemIsRefusedBeforeTheEncode) {
    std::string name;
    // The stem alone would still fit into 255 bytes; the extension takes the name one byte past
    // the limit, so the whole name has to be measured.
    for (int i = 0; i < 84; ++i) name += "稳";   // 252 bytes, 256 with ".mp4"
    std::vector<导出任务状态> stages;
    Stage62正式导出引擎 engine([&](const 导出进度& p) { stages.push_back(p.阶段); });
    EXPECT_EQ(运行(engine, squareJob(dir / (name + ".mp4"))), 导出错误::写文件失败);
    // Even the preparing report, the first one of a normal run, must be absent.
    EXPECT_EQ(stages, std::vector<导出任务状态>{}) << "not one frame read";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST_F(ExportEngine, InconsistentJobsFailBeforeAnythingIsWritten) {
    const auto target = dir / "bad.mp4";
    // Each entry spoils a valid job in one respect and names the error it must give. Where two
    // rules could refuse a job, the expected error also shows which one is applied.
    const struct {
        const char* what;
        std::function<void(导出任务参数&)> change;
        导出错误 expected;
    } cases[] = {
        {"no results", [](auto& p) { p.跟踪结果数组.clear(); }, 导出错误::缺少轨迹},
        {"mov extension with MP4", [&](auto& p) { p.目标URL = dir / "bad.mov"; }, 导出错误::写文件失败},
        {"upper-case MOV passes the container check but not a bad rate",
         [&](auto& p) {
             // The container is set to match the extension, so the rate is the only thing left to
             // refuse. Were the extension compared with its case, the answer would be the write
             // error and this entry would fail.
             p.目标URL = dir / "bad.MOV";
             p.输出配置.容器 = 导出容器::MOV;
             p.输出配置.帧率 = 导出帧率模式::固定(29.97);
         },
         导出错误::不支持帧率},
        {"result of another segment", [](auto& p) { p.片段ID = Uuid::generate(); }, 导出错误::身份不匹配},
        {"both bindings", [](auto& p) { p.多段片段ID数组 = std::vector<Uuid>{*p.片段ID, Uuid::generate()}; },
         导出错误::范围无效},
        {"segment list without a window",
         [](auto& p) {
             // The list must be filled before the single id is cleared, as it takes that id's
             // value.
             p.多段片段ID数组 = std::vector<Uuid>{*p.片段ID, Uuid::generate()};
             p.片段ID.reset();
             p.源导出范围.reset();
         },
         导出错误::范围无效},
        {"list not matching the results",
         [](auto& p) {
             // The result's id is in the list but second, while the job has one result, so finding
             // the id somewhere in the list is not enough to pass.
             p.多段片段ID数组 = std::vector<Uuid>{Uuid::generate(), *p.片段ID};
             p.片段ID.reset();
         },
         导出错误::身份不匹配},
        {"window past the end", [](auto& p) { p.源导出范围 = 视频时间范围(0, squareDuration() + 2e-6); },
         导出错误::范围无效},
        {"bad bit rate", [](auto& p) { p.输出配置.码率 = 导出码率模式::自定义Mbps(0.5); }, 导出错误::非法码率},
        {"corners at 1e300", [](auto& p) { p.跟踪结果数组 = {withCorner(p.跟踪结果数组.front(), 1e300)}; },
         导出错误::缺少轨迹},
        {"one corner at 1e12", [](auto& p) { p.跟踪结果数组 = {withCorner(p.跟踪结果数组.front(), 1e12)}; },
         导出错误::缺少轨迹},
    };
    for (const auto& c : cases) {
        // Each case begins with a fresh valid job, so changes do not add up, and the folder is
        // checked after every refusal.
        auto p = squareJob(target);
        c.change(p);
        EXPECT_EQ(运行(p), c.expected) << c.what;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << c.what;
    }
    // A window ending within a microsecond of the end passes.
    auto p = squareJob(target);
    // Half a microsecond past the stated end is accepted while two microseconds are refused in the
    // table, which places the tolerance between them.
    p.源导出范围 = 视频时间范围(0, squareDuration() + 0.5e-6);
    EXPECT_EQ(运行(p), std::nullopt);
}

TEST_F(ExportEngine, OddHeightSourcesExportTheSameAreaOnBothRenderPaths) {
    const auto source = dir / "odd.mp4";
    // Full chroma resolution is used because 4:2:0 video cannot be encoded at an odd size such as
    // 321 x 241.
    test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=321x241:rate=30 -frames:v 30 -c:v libx264 "
                     "-pix_fmt yuv444p " + test::shellQuote(source.string()));
    ASSERT_TRUE(fs::exists(source));
    const auto seconds = test::frameSeconds(source);
    auto p = test::targetJob(source, dir / "copy.mp4", {test::staticTracking(seconds, Uuid::generate(), material)},
                             material);
    p.稳定配置.填充边缘 = false;
    Stage62正式导出引擎 copyEngine;
    ASSERT_EQ(运行(copyEngine, p), std::nullopt);
    EXPECT_FALSE(copyEngine.最后统计()->首个非单位矩阵) << "the copy path";
    // A framing shift of one pixel takes the warp path.
    p.目标URL = dir / "warp.mp4";
    // The offset is a share of the picture's width, so 1/321 moves this source by one pixel: just
    // enough to make the matrix differ from identity.
    p.构图偏移 = 目标稳定构图偏移(1.0 / 321, 0, 1);
    Stage62正式导出引擎 warpEngine;
    ASSERT_EQ(运行(warpEngine, p), std::nullopt);
    EXPECT_TRUE(warpEngine.最后统计()->首个非单位矩阵);

    const cv::Mat copied = test::readFrames(dir / "copy.mp4").front();
    const cv::Mat warped = test::readFrames(dir / "warp.mp4").front();
    // The odd last column and row are dropped, giving the even size that the export needs.
    ASSERT_EQ(copied.size(), cv::Size(320, 240));
    ASSERT_EQ(warped.size(), cv::Size(320, 240));
    // The warped picture is the copied one moved right by one pixel (within a pixel).
    cv::Mat a, b;
    cv::cvtColor(copied(cv::Rect(0, 0, 300, 240)), a, cv::COLOR_BGRA2GRAY);
    // Starting one column further right undoes the expected shift, so the two crops should show
    // the same area and the shift measured below should be near zero. A width of 300 keeps both
    // crops clear of the right edge.
    cv::cvtColor(warped(cv::Rect(1, 0, 300, 240)), b, cv::COLOR_BGRA2GRAY);
    cv::Mat fa, fb;
    // phaseCorrelate accepts only floating-point pictures.
    a.convertTo(fa, CV_32F);
    b.convertTo(fb, CV_32F);
    const cv::Point2d shift = cv::phaseCorrelate(fa, fb);
    EXPECT_LE(std::abs(shift.x), 1.0);
    EXPECT_LE(std::abs(shift.y), 1.0);
    // The source's top rows are kept: row 0 of the export is row 0 of the source.
    const cv::Mat source0 = test::readFrames(source).front();
    cv::Mat s0, c0;
    // Compares with the top-left part of the source. Had the export dropped the first row instead
    // of the last, the rows would be one apart here.
    cv::cvtColor(source0(cv::Rect(0, 0, 320, 240)), s0, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(copied, c0, cv::COLOR_BGRA2GRAY);
    EXPECT_LT(cv::norm(s0, c0, cv::NORM_L1) / double(s0.total()), 6.0);
}

// Narrow sources once made the scaler write past the decoded pictures:
// they export at their own size like any other clip.
TEST_F(ExportEngine, NarrowSourcesExportAtTheirOwnSize) {
    // 2 x 2 is the smallest possible 4:2:0 picture, with a single sample in each chroma plane. The
    // others vary narrow widths and include one very low picture.
    const cv::Size sizes[] = {{2, 2}, {4, 64}, {6, 64}, {8, 8}, {2, 64}, {64, 2}};
    for (const cv::Size size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        const auto source = dir / (name + ".mp4");
        test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + name + ":rate=30 -frames:v 12 -c:v libx264 "
                         "-pix_fmt yuv420p " + test::shellQuote(source.string()));
        ASSERT_TRUE(fs::exists(source));
        const auto seconds = test::frameSeconds(source);
        auto p = test::targetJob(source, dir / (name + "_out.mp4"),
                                 {test::staticTracking(seconds, Uuid::generate(), material)}, material);
        for (const bool bgraOnly : {false, true}) {
            Stage62正式导出引擎 engine;
            engine.只用BGRA通路(bgraOnly);
            ASSERT_EQ(运行(engine, p), std::nullopt);
            // Checks the road as well as the picture, so a silent fall back to BGRA could not pass
            // for a working YUV road.
            EXPECT_EQ(engine.最后统计()->通路, bgraOnly ? 导出像素通路::BGRA : 导出像素通路::YUV);
            const auto frames = test::readFrames(dir / (name + "_out.mp4"));
            ASSERT_EQ(frames.size(), seconds.size());
            EXPECT_EQ(frames.front().size(), size);
        }
    }
}

// An HLG source in BT.2020 keeps its colour description, and its pixels
// mean the same colours: a frame converted to RGB by ffmpeg from the source
// and from the export has the same mean within 2 levels per channel. SDR
// sources keep their tags too; a source that states none is written BT.709,
// with the matrix it was decoded with (BT.601 below HD).
TEST_F(ExportEngine, TheSourcesColourDescriptionIsCarriedIntoTheFile) {
    const auto tags = [](const fs::path& p) {
        // ffprobe prints these fields in its own order, whatever the order asked for: range,
        // matrix, transfer, primaries. The expected text below relies on that order.
        return test::runCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                "stream=color_primaries,color_transfer,color_space,color_range -of csv=p=0 " +
                                test::shellQuote(p.string()));
    };
    const auto meanRgb = [](const fs::path& p, int frame) {
        const std::string rgb = test::runCommand(
            "ffmpeg -v error -i " + test::shellQuote(p.string()) + " -vf " +
            test::shellQuote("select=eq(n\\," + std::to_string(frame) + ")") +
            " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        cv::Scalar mean;
        // The raw output has three bytes per pixel, so it is wrapped as a single row of size / 3
        // pixels. The matrix does not copy the bytes, and the string outlives the call that
        // averages them.
        if (!rgb.empty()) mean = cv::mean(cv::Mat(1, int(rgb.size() / 3), CV_8UC3, const_cast<char*>(rgb.data())));
        return mean;
    };
    struct Case {
        const char* clip;
        导出视频编码 codec;
        const char* extension;
        导出像素通路 road;   // 10-bit HDR goes through BGRA; 8-bit 4:2:0 keeps its planes
    };
    for (const Case& c : {Case{"cup_hlg_hevc10.mov", 导出视频编码::HEVC, ".mov", 导出像素通路::BGRA},
                          Case{"cup_hlg_hevc10.mov", 导出视频编码::H264, ".mp4", 导出像素通路::BGRA},
                          Case{"cup.mp4", 导出视频编码::H264, ".mp4", 导出像素通路::YUV},
                          Case{"box.mp4", 导出视频编码::H264, ".mp4", 导出像素通路::YUV}}) {
        SCOPED_TRACE(std::string(c.clip) + c.extension);
        const auto source = test::dataFile(c.clip);
        auto seconds = test::frameSeconds(source);
        // Twenty frames keep the run short and still hold frames 0 and 10, which are compared
        // below.
        seconds.resize(std::min<size_t>(seconds.size(), 20));
        const Uuid segment = Uuid::generate();
        // The codec is part of the name because the HLG clip is exported twice.
        const auto target = dir / (std::string("colour-") + c.clip + (c.codec == 导出视频编码::HEVC ? "-hevc" : "-h264") + c.extension);
        auto p = test::targetJob(source, target, {test::staticTracking(seconds, segment, material)}, material);
        p.片段ID = segment;
        // The window begins at zero, so frame n of the export is frame n of the source, which the
        // comparison by frame number needs.
        p.源导出范围 = 视频时间范围(0, seconds.back());
        p.稳定配置.填充边缘 = false;
        p.输出配置.编码 = c.codec;
        Stage62正式导出引擎 engine;
        ASSERT_EQ(运行(engine, p), std::nullopt);
        EXPECT_EQ(engine.最后统计()->通路, c.road);
        const std::string stated = tags(source);
        // A source without any tags is expected to come out as limited range with the BT.601
        // matrix and BT.709 transfer and primaries; otherwise the source's own line must return
        // unchanged.
        const std::string expected = stated == "unknown,unknown,unknown,unknown\n" ? "tv,smpte170m,bt709,bt709\n" : stated;
        EXPECT_EQ(tags(target), expected);
        for (int frame : {0, 10}) {
            const cv::Scalar a = meanRgb(source, frame), b = meanRgb(target, frame);
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(a[ch], b[ch], 2.0) << "frame " << frame << " channel " << ch;
        }
    }
}

// Stored pixels that are not square: the export shows the picture with the
// shape the source shows (square pixels, the displayed width), at its own
// size and fitted into 1080p; the picture matches ffmpeg's own stretch of
// the source.
TEST_F(ExportEngine, NonSquarePixelsKeepTheDisplayedShape) {
    struct Case {
        const char* sar;
        cv::Size stored, source, p1080;
    };
    // The shown width is the stored width times the pixel ratio: 720 * 64/45 = 1024 and 720 *
    // 16/15 = 768. The 1080p sizes scale that shape into 1920 x 1080: 1024 x 576 times 1.875 fills
    // it, 768 x 480 times 2.25 gives 1728 x 1080, and 720 x 576 times 1.875 gives 1350 x 1080.
    const Case cases[] = {
        {"64/45", {720, 576}, {1024, 576}, {1920, 1080}},
        {"16/15", {720, 480}, {768, 480}, {1728, 1080}},
        {"1/1", {720, 576}, {720, 576}, {1350, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sar);
        const auto source = dir / "anamorphic.mp4";
        // The cases share one source name, and ffmpeg does not overwrite an existing file unless
        // told to.
        fs::remove(source);
        test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(c.stored.width) + "x" +
                         std::to_string(c.stored.height) + ":rate=25 -vf setsar=" + c.sar +
                         " -frames:v 8 -c:v libx264 -pix_fmt yuv420p " + test::shellQuote(source.string()));
        ASSERT_TRUE(fs::exists(source));
        const auto seconds = test::frameSeconds(source);
        const std::string reference = test::runCommand(
            "ffmpeg -v error -i " + test::shellQuote(source.string()) + " -vf scale=" + std::to_string(c.source.width) +
            ":" + std::to_string(c.source.height) + " -frames:v 1 -f rawvideo -pix_fmt bgra -");
        // Four bytes per pixel must be there before the buffer is wrapped as a picture, or the
        // conversion would read past its end.
        ASSERT_EQ(reference.size(), size_t(c.source.area()) * 4);
        cv::Mat expected;
        cv::cvtColor(cv::Mat(c.source, CV_8UC4, const_cast<char*>(reference.data())), expected, cv::COLOR_BGRA2GRAY);
        for (auto [resolution, size] : {std::pair{导出分辨率模式::原分辨率, c.source}, std::pair{导出分辨率模式::p1080, c.p1080}}) {
            const auto target = dir / "out.mp4";
            auto p = test::targetJob(source, target, {test::staticTracking(seconds, Uuid::generate(), material)}, material);
            p.稳定配置.填充边缘 = false;
            p.输出配置.分辨率 = resolution;
            ASSERT_EQ(运行(p), std::nullopt);
            const auto out = probeMedia(target);
            EXPECT_EQ(cv::Size(out.video->codedWidth, out.video->codedHeight), size);
            // The file may leave the pixel ratio unstated; if it states one, it must be square.
            if (out.video->pixelAspectRatio) {
                EXPECT_EQ(out.video->pixelAspectRatio->value(), 1.0);
            }
            // The reference was made at the source's displayed size, so only the export at that
            // size can be compared with it pixel by pixel.
            if (resolution == 导出分辨率模式::原分辨率) {
                cv::Mat exported;
                cv::cvtColor(test::readFrames(target).front(), exported, cv::COLOR_BGRA2GRAY);
                ASSERT_EQ(exported.size(), expected.size());
                EXPECT_LT(cv::norm(exported, expected, cv::NORM_L1) / double(expected.total()), 6.0);
            }
            // Frees the name for the next resolution. An export that found it taken would choose
            // another name, and the checks would read the old file.
            fs::remove(target);
        }
    }
}

// One generated audio track and the format its export must have. The cases show that 44100 Hz is
// kept while 22050 Hz becomes 48000 Hz, and that mono stays mono while 5.1 is reduced to stereo.
struct AudioCase {
    const char* name;
    const char* filter;   // lavfi audio source
    int expectedRate;
    int expectedChannels;
};

// The parameter comes in through WithParamInterface because the fixture is already derived from
// the test class; TestWithParam would bring in that base a second time.
class ExportAudio : public ExportEngine, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(ExportAudio, KeepsTheSourceAudioInTheFormatForItsLayout) {
    const AudioCase& c = GetParam();
    const auto source = dir / "with_audio.mp4";
    test::runCommand(std::string("ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i ") +
                     test::shellQuote(c.filter) + " -t 2 -c:v libx264 -c:a aac -shortest " + test::shellQuote(source.string()));
    ASSERT_TRUE(fs::exists(source));
    const auto seconds = test::frameSeconds(source);
    auto p = test::targetJob(source, dir / "out.mov", {test::staticTracking(seconds, Uuid::generate(), material)},
                             material);
    p.输出配置.音频 = 导出音频策略::保留;
    Stage62正式导出引擎 engine;
    ASSERT_EQ(运行(engine, p), std::nullopt);
    EXPECT_EQ(engine.最后音频提示(), "导出完成（含音频）");
    const auto probe = probeMedia(dir / "out.mov");
    ASSERT_EQ(probe.audio.size(), 1u);
    EXPECT_EQ(probe.audio[0].codecName, "aac");
    EXPECT_EQ(probe.audio[0].sampleRate, c.expectedRate);
    EXPECT_EQ(probe.audio[0].channels, c.expectedChannels);
    // The audio covers the video window within one AAC frame.
    const double window = seconds.size() / 30.0;
    ASSERT_TRUE(probe.audio[0].duration);
    // An AAC frame has 1024 samples, so the tolerance is about 21 ms at 48000 Hz and 23 ms at
    // 44100 Hz.
    EXPECT_NEAR(probe.audio[0].duration->seconds(), window, 1024.0 / c.expectedRate) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExportAudio,
                         ::testing::Values(AudioCase{"stereo48k", "sine=frequency=440:sample_rate=48000,pan=stereo|c0=c0|c1=c0", 48000, 2},
                                           AudioCase{"mono22k", "sine=frequency=440:sample_rate=22050", 48000, 1},
                                           AudioCase{"surround51", "sine=frequency=440:sample_rate=48000,pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", 48000, 2},
                                           AudioCase{"cd44k", "sine=frequency=440:sample_rate=44100", 44100, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportEngine, RealClipKeepsItsAudioAndASilentSourceSaysSo) {
    const auto cup = test::dataFile("cup.mp4");
    auto seconds = test::frameSeconds(cup);
    // The tracking covers frames 0 to 39, enough for the window that starts at frame 10 and ends
    // at frame 39.
    seconds.resize(40);
    const Uuid segment = Uuid::generate();
    auto p = test::targetJob(cup, dir / "cup_稳定.mp4", {test::staticTracking(seconds, segment, material)}, material);
    p.片段ID = segment;
    // From about frame 10 to frame 39; the window's bounds are taken at 1/600 s.
    p.源导出范围 = 视频时间范围(seconds[10], seconds[39]);
    // The requested bounds are moved to real samples, so the frame count and the audio length are
    // checked against the window the reader resolved.
    导出视频帧读取器 reader(cup, p.源导出范围, std::nullopt);
    const auto& window = *reader.已解析真实Sample范围();
    p.输出配置.音频 = 导出音频策略::保留;
    Stage62正式导出引擎 engine;
    ASSERT_EQ(运行(engine, p), std::nullopt);
    EXPECT_EQ(engine.最后音频提示(), "导出完成（含音频）");
    const auto written = readFrameTimings(dir / "cup_稳定.mp4");
    ASSERT_EQ(int64_t(written.size()), window.sampleCount);
    EXPECT_EQ(written.front().time, MediaTime::zero()) << "the window's first frame is written at time zero";
    const auto probe = probeMedia(dir / "cup_稳定.mp4");
    ASSERT_EQ(probe.audio.size(), 1u);
    ASSERT_TRUE(probe.audio[0].duration);
    // The audio must be trimmed to the window as well: sound taken from the start of the clip up
    // to the window's end would be too long by the ten skipped frames.
    EXPECT_NEAR(probe.audio[0].duration->seconds(), (window.resolvedEndExclusivePTS - window.resolvedStartPTS).seconds(),
                1024.0 / probe.audio[0].sampleRate);

    // Asking to keep audio that does not exist is no error. The export succeeds with a notice
    // different from that of a job that wanted none, and the file gets no empty audio track.
    auto silent = squareJob(dir / "silent.mp4");
    silent.输出配置.音频 = 导出音频策略::保留;
    Stage62正式导出引擎 engine2;
    ASSERT_EQ(运行(engine2, silent), std::nullopt);
    EXPECT_EQ(engine2.最后音频提示(), "导出完成（源素材无音频）");
    EXPECT_TRUE(probeMedia(dir / "silent.mp4").audio.empty());
}

TEST_F(ExportEngine, BrokenSourcesFailWithAReadError) {
    fs::copy_file(squarePath(), dir / "cut.mp4");
    // Here the file is already cut when the export starts, so the failure can come as early as
    // opening it.
    fs::resize_file(dir / "cut.mp4", fs::file_size(dir / "cut.mp4") / 2);
    { std::ofstream(dir / "text.mp4") << "not a movie at all"; }
    for (const char* name : {"cut.mp4", "text.mp4", "missing.mp4"}) {
        auto p = test::targetJob(dir / name, dir / "out.mp4", {test::squareTracking(square, Uuid::generate(), material)},
                                 material);
        // A damaged, an unrecognizable and a missing source all give the same read error, and none
        // of them leaves a target file.
        EXPECT_EQ(运行(p), 导出错误::读取失败) << name;
        EXPECT_FALSE(fs::exists(dir / "out.mp4"));
    }
}

TEST_F(ExportEngine, AFolderThatCannotBeWrittenIsAPermissionFailure) {
    // sysfs refuses new files even to root; elsewhere a folder without write permission.
    fs::path folder = "/sys";
    // Root is not held back by permission bits, so a locked folder would prove nothing for it;
    // only other users get one.
    if (::geteuid() != 0) {
        folder = dir / "locked";
        fs::create_directory(folder);
        // The folder can still be listed and entered, so creating a file in it is the step that
        // fails.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_EQ(运行(squareJob(folder / "velmora-export-test.mp4")), 导出错误::权限失败);
    EXPECT_FALSE(fs::exists(folder / "velmora-export-test.mp4"));
    // Gives write permission back, without which nothing inside the folder could be deleted.
    if (folder != "/sys") fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace velmora
