/*
 * Carries one clip through the application and compares each stage with a direct read of the same
 * file. readAll gives the reference list of picture times and indices; the import, the player's
 * seeks, tracking and the export are then checked against it in that order, on one AppFixture.
 * Problems collect in the result: those that later stages cannot do without end the run, the
 * others are noted and it goes on. Two kinds of time are in use: shown times count from the first
 * picture, stored times are the file's own, and storedTime leads from the first to the second.
 */
#include "tests/app_state/time_line_sweep.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <utility>

#include "app/state/应用状态.h"
#include "export/导出状态模型.h"
#include "platform/media/video_reader.h"
#include "tests/app_state/app_state_support.h"
#include "tests/platform_media/media_test_support.h"
#include "tests/platform_media/time_line_clip.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "tracking/session/跟踪会话.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

// Keeps the order in which the reader gives the pictures and stops when next() comes back empty.
// Errors are thrown on, so each caller has its own try block.
std::vector<SweepPicture> readAll(const fs::path& file) {
    std::vector<SweepPicture> out;
    VideoReader reader(file);
    while (auto f = reader.next()) out.push_back({f->time, readIndexFrame(f->bgra)});
    return out;
}

std::string seconds(double s) {
    std::ostringstream o;
    // With std::fixed the precision counts decimals. Without it six digits in all would remain,
    // and 101.433333 would print as 101.433.
    o.precision(6);
    o << std::fixed << s;
    return o.str();
}

// Where a time the user sees (from the first picture) lies in the stored
// times: the clip's time line as the application holds it.
double storedTime(const 素材模型& m, double shown) {
    // A clip without a time line has no offset to add, so the shown time passes through unchanged.
    const auto line = m.时间线();
    return line ? line->存储时间(shown) : shown;
}

}  // namespace

bool readsAsUndamaged(const std::vector<SweepPicture>& damaged, const std::vector<SweepPicture>& undamaged) {
    // Three pictures are the least that give a step after the second one. The equal sizes also let
    // one index serve both lists below.
    if (damaged.size() != undamaged.size() || damaged.size() < 3) return false;
    // The index must agree for each picture, the first included; the time is compared from the
    // second picture on, as the first one's may differ.
    for (size_t i = 0; i < damaged.size(); ++i)
        if (damaged[i].index != undamaged[i].index || (i > 0 && damaged[i].time != undamaged[i].time)) return false;
    // With undamaged times of 10620, 13620 and 16020 ticks the step after the second picture is
    // 2400, so 13620 - 2400 = 11220 is accepted beside the original 10620.
    const MediaTime stepBefore = undamaged[1].time - (undamaged[2].time - undamaged[1].time);
    return damaged[0].time == undamaged[0].time || damaged[0].time == stepBefore;
}

TimeLineSweepResult runTimeLineSweepSeed(uint32_t seed, const fs::path& keepFailedIn) {
    return runTimeLineSweepClip(timeLineClipOf(seed), keepFailedIn);
}

TimeLineSweepResult runTimeLineSweepClip(const TimeLineClip& clip, const fs::path& keepFailedIn) {
    // The seed still chooses the range and names the kept copy, also when the caller has changed
    // other fields of the clip.
    const uint32_t seed = clip.seed;
    TimeLineSweepResult r;
    r.clip = clip.describe();
    AppFixture f;
    fs::path file, undamaged;
    std::vector<SweepPicture> truth;
    try {
        file = makeTimeLineClip(clip, f.dir.path(), &undamaged);
        truth = readAll(file);
        // A path here means that an undamaged twin was made. The damaged clip has to agree with it
        // before its own times can serve as the reference for everything below.
        if (!undamaged.empty()) {
            const std::vector<SweepPicture> clean = readAll(undamaged);
            if (!readsAsUndamaged(truth, clean)) {
                r.problems.push_back("the damaged clip reads " + std::to_string(truth.size()) + " pictures from " +
                                     (truth.empty() ? std::string("-") : truth.front().time.debugText()) +
                                     ", the undamaged one " + std::to_string(clean.size()) + " from " +
                                     (clean.empty() ? std::string("-") : clean.front().time.debugText()));
                return r;
            }
        }
    } catch (const std::exception& e) {
        r.problems.push_back(std::string("could not make or read the clip: ") + e.what());
        return r;
    }
    if (truth.size() < 2) {
        r.problems.push_back("the reader gives fewer than two pictures");
        return r;
    }
    r.made = true;
    r.frames = truth.size();
    // Notes a problem without ending the run; a caller that cannot go on returns by itself. The
    // copy reports through an error code, so a folder that cannot be written never hides the
    // problem itself.
    const auto fail = [&](std::string what) {
        r.problems.push_back(std::move(what));
        if (!keepFailedIn.empty()) {
            std::error_code ec;
            fs::create_directories(keepFailedIn, ec);
            fs::copy_file(file, keepFailedIn / ("seed-" + std::to_string(seed) + "." + clip.extension()),
                          fs::copy_options::overwrite_existing, ec);
        }
    };

    auto& app = *f.app;
    const auto ids = app.导入素材({file});
    if (ids.size() != 1) {
        fail("the import did not take the clip");
        return r;
    }
    const Uuid id = ids[0];
    // Running out of time is only noted here; the length test below decides whether the run can go
    // on.
    if (!pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000)) fail("the media description never came");
    app.选择素材(id);
    // A copy taken once the description is in. It keeps the time line for all later conversions
    // but does not see segments or results added afterwards, so those are looked up again.
    const 素材模型 m = *app.查找素材(id);
    if (!m.时长) {
        fail("the card has no length");
        return r;
    }
    // A missing start time fails as well as one more than a microsecond off. The seeks are still
    // made, as they show what the difference does.
    if (!m.起始时间 || std::fabs(*m.起始时间 - truth.front().time.seconds()) > 1e-6)
        fail("the clip's time line starts at " + (m.起始时间 ? seconds(*m.起始时间) : std::string("nothing")) +
             ", its first picture at " + seconds(truth.front().time.seconds()));
    auto& player = app.播放器();
    player.载入素材(m);
    if (!pumpUntil([&] {
            return player.播放器() && player.播放器()->status() == PlayerItemStatus::readyToPlay && !player.正在加载() &&
                   player.总时长();
        }, 60000)) {
        fail("the player never got ready");
        return r;
    }

    // What the player shows after an exact seek through the player state.
    int stalls = 0;
    // Gives nothing when no picture appears. After three waits in a row have run out it stops
    // seeking for the rest of the run, so a stuck player costs three waits and not one for each
    // frame.
    const auto seekShows = [&](double t) -> std::optional<int> {
        if (stalls >= 3) return std::nullopt;
        player.按策略定位(true, t);
        if (!pumpUntil([&] { return player.当前显示PTS().has_value(); }, 10000)) {
            ++stalls;
            return std::nullopt;
        }
        stalls = 0;
        const auto frame = player.播放器()->currentFrame();
        if (!frame) return std::nullopt;
        return readIndexFrame(frame->bgra);
    };
    const double t0 = truth.front().time.seconds();
    // Valid for i below truth.size(). The end of the last picture is not in the list and is taken
    // from the clip's length instead.
    const auto shownOf = [&](size_t i) { return truth[i].time.seconds() - t0; };

    // Every frame at the time the user sees for it.
    std::string firstWrong;
    for (size_t i = 0; i < truth.size(); ++i) {
        ++r.seeks;
        const auto shown = seekShows(storedTime(m, shownOf(i)));
        // Compares the index drawn on the picture, not a time the player reports, so a right time
        // with a wrong picture still counts as wrong.
        if (shown && *shown == truth[i].index) continue;
        ++r.wrongSeeks;
        // Just the first wrong seek is described; the rest are counted, so a clip that is off
        // throughout gives one problem and not hundreds.
        if (firstWrong.empty())
            firstWrong = "frame " + std::to_string(i) + " (shown " + seconds(shownOf(i)) + " s) shows " +
                         (shown ? std::to_string(*shown) : std::string("nothing"));
    }
    if (r.wrongSeeks)
        fail(std::to_string(r.wrongSeeks) + " of " + std::to_string(r.seeks) + " seeks show another picture, first " +
             firstWrong);
    // The two ends of the time line.
    const auto atStart = seekShows(storedTime(m, 0));
    r.firstReachable = atStart && *atStart == truth.front().index;
    // The length is where the last picture's interval closes, after that picture's own time; a
    // seek there must still show it.
    const auto atEnd = seekShows(storedTime(m, *m.时长));
    r.lastReachable = atEnd && *atEnd == truth.back().index;
    if (!r.firstReachable) fail("the start of the time line does not show the first picture");
    if (!r.lastReachable)
        fail("the end of the time line (" + seconds(*m.时长) + " s) shows " +
             (atEnd ? std::to_string(*atEnd) : std::string("nothing")) + ", not the last picture " +
             std::to_string(truth.back().index));

    // A range marked in the user's times: odd seeds the whole clip, even
    // seeds a stretch whose ends fall between frames.
    std::mt19937 random(seed * 7919u + 3);
    const size_t n = truth.size();
    size_t first = 0, last = n - 1;
    const bool whole = seed % 2 == 1;
    double a = 0, b = *m.时长;
    if (!whole) {
        // For n = 30 first falls in 1 to 10 and last between max(first + 6, 20) and 28, so the
        // neighbours first - 1 and last + 1 used below exist. The generator starts from the seed,
        // so a seed gives the same range on each run.
        first = std::uniform_int_distribution<size_t>(1, n / 3)(random);
        last = std::uniform_int_distribution<size_t>(std::max(first + 6, 2 * n / 3), n - 2)(random);
        // With frames 0.04 s apart, first = 5 and last = 20 give a = 0.20 - 0.016 = 0.184 and b =
        // 0.80 + 0.024 = 0.824. Frame 4 is on screen until 0.20 and so is marked too: the range
        // holds frames 4 to 20, 17 in all.
        a = shownOf(first) - 0.4 * (shownOf(first) - shownOf(first - 1));
        b = shownOf(last) + 0.6 * (shownOf(last + 1) - shownOf(last));
    }
    // The frames the range marks: every frame on screen somewhere in it
    // (its interval, to the next frame or the end of the time line, meets
    // [a, b)), as the preview shows them while the playhead crosses it.
    {
        std::optional<size_t> lo, hi;
        for (size_t k = 0; k < n; ++k) {
            const double end = k + 1 < n ? shownOf(k + 1) : *m.时长;
            // Both comparisons are strict: a frame that starts exactly at b, or ends exactly at a,
            // is not marked.
            if (shownOf(k) < b && end > a) {
                if (!lo) lo = k;
                hi = k;
            }
        }
        if (!lo) {
            fail("the range marks no frame");
            return r;
        }
        first = *lo;
        last = *hi;
    }
    r.markedFrames = last - first + 1;
    if (!app.设置稳定模式(id, 稳定模式::target)) {
        fail("target mode refused");
        return r;
    }
    // A stored time, taken straight from the reader, of the middle marked picture. The range below
    // is also given in stored times, so the two agree.
    const double boxAt = truth[(first + last) / 2].time.seconds();
    if (whole) {
        if (!app.素材().设置目标框(std::nullopt, kTimeLineTargetBox[0], kTimeLineTargetBox[1], kTimeLineTargetBox[2],
                                   kTimeLineTargetBox[3], boxAt).是否成功()) fail("the box was refused");
        // Without a segment the start has to ask whether the whole clip is meant, and tracking
        // begins with the confirmation. The confirmation is not tried when the question did not
        // come.
        if (app.开始当前素材跟踪().种类() != 跟踪启动结果::情形::需要确认整段 || !app.确认跟踪整段().是否成功()) {
            fail("the whole clip could not be tracked");
            return r;
        }
    } else {
        const auto made = app.素材().创建跟踪范围(storedTime(m, a), storedTime(m, b));
        if (!made.是否成功()) {
            fail("the range " + seconds(a) + "-" + seconds(b) + " s was refused");
            return r;
        }
        // Looked up afresh because m was copied before this segment existed.
        const auto seg = app.查找素材(id)->跟踪片段数组.at(0).id;
        if (!app.素材().设置目标框(seg, kTimeLineTargetBox[0], kTimeLineTargetBox[1], kTimeLineTargetBox[2],
                                   kTimeLineTargetBox[3], boxAt).是否成功()) fail("the box was refused");
        if (!app.开始当前素材跟踪().是否成功()) {
            fail("tracking did not start");
            return r;
        }
    }
    // Waits for both signs of the end, the task gone and the session no longer in progress, before
    // the result is used.
    if (!pumpUntil([&] { return !app.当前跟踪任务() && !是否进行中(app.跟踪().状态()); }, 300000)) {
        fail("tracking never ended");
        return r;
    }
    if (app.检查单素材导出(id) != 单素材导出检查::可导出) {
        fail("nothing to export after tracking" +
             (app.跟踪().错误() ? ": " + app.跟踪().错误()->显示消息() : std::string()));
        return r;
    }
    const fs::path out = f.dir / "out.mp4";
    if (app.开始单素材导出(id, out, std::nullopt, false) != 单素材导出结果::已开始) {
        fail("the export did not start");
        return r;
    }
    // An export can also end without success, so the file itself must be there too.
    if (!pumpUntil([&] { return !app.导出状态().正在导出(); }, 300000) || !fs::exists(out)) {
        fail("the export did not finish");
        return r;
    }
    r.exported = true;
    std::vector<SweepPicture> exported;
    try {
        exported = readAll(out);
    } catch (const std::exception& e) {
        fail(std::string("the export cannot be read: ") + e.what());
        return r;
    }
    r.exportedFrames = exported.size();
    if (exported.size() != r.markedFrames)
        fail("the range " + seconds(a) + "-" + seconds(b) + " s marks " + std::to_string(r.markedFrames) +
             " frames, the export holds " + std::to_string(exported.size()) + [&] {
                 // The number of tracked frames tells whether frames went missing in tracking or
                 // later in the export. Their times are stored ones, hence the subtraction of t0.
                 const auto now = app.查找素材(id);
                 if (!now || now->跟踪片段数组.empty() || !now->跟踪片段数组[0].跟踪结果) return std::string();
                 const auto& frames = now->跟踪片段数组[0].跟踪结果->帧结果数组();
                 return " (tracked " + std::to_string(frames.size()) + " frames" +
                        (frames.empty() ? std::string()
                                        : ", to " + seconds(frames.back().当前时间 - t0) + " s") +
                        ")";
             }());
    r.exportTimesMatch = !exported.empty();
    // When the counts differ, the frames both sides have are still compared.
    for (size_t i = 0; i < std::min(exported.size(), r.markedFrames); ++i) {
        // Each side is measured from its own first frame, so where the export's times start does
        // not matter, only the spacing.
        const double want = shownOf(first + i) - shownOf(first);
        const double got = (exported[i].time - exported[0].time).seconds();
        // For a wanted 0.0400 s, 0.0410 passes and 0.0420 fails. The loop ends at the first miss,
        // since one shifted frame usually moves those after it.
        if (std::fabs(want - got) > 0.0015) {
            r.exportTimesMatch = false;
            fail("exported frame " + std::to_string(i) + " lies at " + seconds(got) + " s, the source's at " +
                 seconds(want) + " s");
            break;
        }
    }
    // The pictures too, where the stabilized frame still shows the index.
    if (!exported.empty() && exported.front().index >= 0 && exported.front().index != truth[first].index)
        fail("the export starts with picture " + std::to_string(exported.front().index) + ", the range with " +
             std::to_string(truth[first].index));
    // The last pictures correspond only when the counts agree; otherwise the difference in count
    // has already been reported.
    if (!exported.empty() && exported.back().index >= 0 && r.markedFrames == exported.size() &&
        exported.back().index != truth[last].index)
        fail("the export ends with picture " + std::to_string(exported.back().index) + ", the range with " +
             std::to_string(truth[last].index));
    return r;
}

}  // namespace velmora::test
