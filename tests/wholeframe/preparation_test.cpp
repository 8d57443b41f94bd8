/*
 * Runs the reader's prepare step on real clips and checks the timeline, the sizes and the
 * fingerprint it returns. The first tests compare two routes to the same answer, such as timing
 * only against full pixel conversion, or a rotated clip against its upright twin. The later ones
 * feed it a folder, text, sound without pictures and a truncated clip, then disturb a run from
 * inside the sample observer by touching the file or cancelling. Clips that a test alters are
 * first copied into a scratch folder, so the shared test data stays as it was.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/media/media_error.h"
#include "platform/media/media_orientation.h"
#include "tests/wholeframe/media_clips.h"
#include "tests/wholeframe/wholeframe_test_support.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

// A null times pointer sets both the access and the modification time to now, while the bytes stay
// the same. A failed assertion returns from this helper only, not from the test that called it.
void touch(const fs::path& p) { ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); }

}  // namespace

// The timing-only pass must give exactly what converting every frame gives:
// timeline, sizes and fingerprint.
TEST(WholeFramePreparation, TimingPassEqualsAFullDecodeOnEveryClip) {
    int clips = 0;
    for (const auto& entry : fs::directory_iterator(VELMORA_TEST_DATA_DIR)) {
        const auto ext = entry.path().extension();
        // The comparison is case-sensitive, so a clip named with ".MP4" would be skipped and not
        // counted.
        if (ext != ".mp4" && ext != ".mov" && ext != ".avi") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++clips;
        const auto timingOnly = WholeFrameDiagnosticReader::prepare(entry.path());
        WholeFramePrepareOptions full;
        full.convertPixels = true;
        const auto decoded = WholeFrameDiagnosticReader::prepare(entry.path(), full);
        EXPECT_EQ(timingOnly, decoded);
        EXPECT_EQ(timingOnly.fingerprint.sampleCount, static_cast<int64_t>(timingOnly.timeline.samples().size()));
        EXPECT_EQ(fromJson<WholeFramePreparedSource>(toJson(timingOnly)), timingOnly);
        // Guards the dereference below. Being an ASSERT, it ends the whole test, so the clips
        // after a failing one are not visited.
        ASSERT_TRUE(timingOnly.nominalFPS);
        EXPECT_TRUE(std::isfinite(*timingOnly.nominalFPS));
    }
    // Without a lower bound, an empty or wrong data folder would pass with nothing compared.
    EXPECT_GE(clips, 8);
}

TEST(WholeFramePreparation, KnowsTheClipsTimingAndGeometry) {
    const auto tree = WholeFrameDiagnosticReader::prepare(dataClip("tree.avi"));
    EXPECT_EQ(tree.fingerprint.sampleCount, 68);  // stored frames, not the declared 444
    EXPECT_EQ(tree.fingerprint.orientation.displaySize, (WholeFrameSize{320, 240}));
    EXPECT_EQ(tree.fingerprint.timingSHA256.size(), 64u);

    const auto rotated = WholeFrameDiagnosticReader::prepare(dataClip("box_rot90.mov"));
    EXPECT_EQ(rotated.fingerprint.orientation.encodedSize, (WholeFrameSize{640, 480}));
    EXPECT_EQ(rotated.fingerprint.orientation.displaySize, (WholeFrameSize{480, 640}));
    // Re-muxing kept every sample time, so only the file and the orientation
    // differ, and the last picture, which box.mp4's edit list leaves out.
    const auto plain = WholeFrameDiagnosticReader::prepare(dataClip("box.mp4"));
    const auto& turned = rotated.timeline.samples();
    const auto& upright = plain.timeline.samples();
    // Must stop the test on failure, because the loop indexes both lists by the shorter one's
    // length.
    ASSERT_EQ(turned.size(), upright.size() + 1);
    for (size_t i = 0; i < upright.size(); ++i) {
        EXPECT_EQ(turned[i].sourceSampleIndex, upright[i].sourceSampleIndex);
        EXPECT_EQ(turned[i].pts, upright[i].pts) << "sample " << i;
    }
}

// The gray analysis picture of the rotated clip is the displayed picture.
TEST(WholeFramePreparation, RotatedClipIsAnalysedInItsDisplayedOrientation) {
    const auto source = WholeFrameDiagnosticReader::prepare(dataClip("box_rot90.mov"));
    const auto& orientation = source.fingerprint.orientation;
    const auto geometry = WholeFrameAnalysisGeometry::make(orientation, WholeFrameResolution::main720);
    // This equals the clip's display size, so the comparison below involves rotation but no
    // scaling.
    ASSERT_EQ(geometry.analysisSize, (WholeFrameSize{480, 640}));
    // Describes a picture that is already turned: 480x640 as stored, with a default transform, so
    // the gray step has no rotation left to do.
    const auto upright = WholeFrameOrientation::make(480, 640, {});
    const auto uprightGeometry = WholeFrameAnalysisGeometry::make(upright, WholeFrameResolution::main720);

    auto track = WholeFrameDiagnosticReader::openTrackReader(source.url, source.fingerprint.trackID);
    int checked = 0;
    while (auto frame = track.reader.next()) {
        // Sampling keeps the test quick. Counting indexes from 0, the ten checks expected at the
        // end are frames 0, 50, up to 450.
        if (frame->index % 50 != 0) continue;
        WholeFrameAnalysisFrame stored;
        stored.orientation = orientation;
        stored.geometry = geometry;
        WholeFrameAnalysisFrame shown;
        shown.orientation = upright;
        shown.geometry = uprightGeometry;
        // The stored pixels go in with the rotated orientation, while the second call gets pixels
        // turned beforehand and the upright one. Both must agree exactly, with no tolerance.
        const auto fromStored = WholeFrameDiagnosticReader::grayFrame(frame->bgra, stored);
        const auto fromShown =
            WholeFrameDiagnosticReader::grayFrame(applyPreferredTransform(frame->bgra, track.track().transform), shown);
        ASSERT_EQ(fromStored.pixels, fromShown.pixels) << "frame " << frame->index;
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}

TEST(WholeFramePreparation, RefusesWhatIsNotAReadableVideoFile) {
    const ScratchDir dir;
    const auto folder = errorOf([&] { WholeFrameDiagnosticReader::prepare(dir.path()); });
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->detail(), "源不是普通文件或缺少文件属性");

    // The name looks like a movie, so the refusal has to come from the content. The inner braces
    // close the stream, which flushes the text before it is read.
    const fs::path text = dir.path() / "notes.mp4";
    { std::ofstream(text) << "not a movie"; }
    EXPECT_THROW(WholeFrameDiagnosticReader::prepare(text), MediaError);

    const fs::path audio = dir.path() / "tone.mp4";
    // Needs ffmpeg on the PATH. It makes one second of AAC sound, a valid container with no video
    // track.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1 -c:a aac '" +
                           audio.string() + "'").c_str()), 0);
    const auto noVideo = errorOf([&] { WholeFrameDiagnosticReader::prepare(audio); });
    ASSERT_TRUE(noVideo);
    EXPECT_EQ(noVideo->localizedDescription(), "整画面诊断读取失败：无匹配视频轨道");

    // A clip cut off in the middle: whatever the container still yields, the
    // result is a clear error or a consistent, shorter timeline; never a crash.
    const fs::path cut = dir.path() / "cut.mp4";
    fs::copy_file(dataClip("shaky_walkway.mp4"), cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    // Both error types count as a clear refusal. An exception of another type would escape and
    // fail the test.
    try {
        const auto s = WholeFrameDiagnosticReader::prepare(cut);
        EXPECT_LT(s.fingerprint.sampleCount, 300);
    } catch (const WholeFrameError&) {
    } catch (const MediaError&) {
    }
}

TEST(WholeFramePreparation, TouchingTheFileWhileItIsReadMeansTheSourceChanged) {
    const ScratchDir dir;
    const fs::path clip = dir.path() / "clip.mp4";
    fs::copy_file(dataClip("cup_hlg_hevc10.mov"), clip);
    WholeFramePrepareOptions options;
    options.sampleObserver = [&](int64_t n) {
        // Touching once, at sample 10, puts the change after reading has begun, so a check made
        // only at the start could not notice it.
        if (n == 10) touch(clip);
    };
    EXPECT_EQ(caseOf([&] { WholeFrameDiagnosticReader::prepare(clip, options); }),
              WholeFrameError::Case::sourceChanged);
}

TEST(WholeFramePreparation, CancellingStopsRightAfterTheCurrentSample) {
    auto token = CancelToken::create();
    WholeFramePrepareOptions options;
    // The options hold a copy of the token, and the test relies on cancelling the original being
    // seen through that copy.
    options.cancel = token;
    int64_t seen = 0;
    options.sampleObserver = [&](int64_t n) {
        seen = n;
        if (n == 5) token.cancel();
    };
    EXPECT_EQ(caseOf([&] { WholeFrameDiagnosticReader::prepare(dataClip("shaky_walkway.mp4"), options); }),
              WholeFrameError::Case::cancelled);
    // The observer cancels during its call for sample 5. A value of 6 or more would mean that
    // another sample was handled before the token was looked at.
    EXPECT_EQ(seen, 5);
}
