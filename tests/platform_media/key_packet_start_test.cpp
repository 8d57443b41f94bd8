// A decode begins at a key packet. An MPEG-TS copy that begins part-way
// through a GOP (a broadcast capture, a file split at a byte count) hands the
// decoder pictures whose references it never had first; the MPEG-4 part 2
// and HEVC decoders build such pictures on a grey or missing reference and
// return them as sound (H.264 and MPEG-2 drop them themselves, so they only
// keep the others company here). None may be delivered: every
// picture a read of the copy gives is the one the whole file gives at that
// time, and the copy's first picture is its first key frame.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "every_start_check.h"
#include "media_test_support.h"
#include "platform/media/thumbnail.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::shellQuote;

constexpr size_t kTsPacket = 188;

struct Codec {
    const char* name;
    const char* options;
};

void PrintTo(const Codec& c, std::ostream* os) { *os << c.name; }

const Codec kCodecs[] = {
    {"mpeg2", "-c:v mpeg2video -q:v 4 -g 15 -bf 0 -sc_threshold 1000000000"},
    {"mpeg4_part2", "-c:v mpeg4 -q:v 4 -g 15 -bf 0 -sc_threshold 1000000000"},
    {"hevc", "-c:v libx265 -x265-params log-level=error:keyint=15:min-keyint=15:scenecut=0:bframes=0"},
    {"h264", "-c:v libx264 -bf 0 -x264-params keyint=15:min-keyint=15:scenecut=0"},
};

// Every picture of a read of `clip` (from `start` when given), by time.
std::map<MediaTime, test::ReferencePicture> readByTime(const fs::path& clip, std::optional<MediaTime> start = {}) {
    VideoReadOptions options;
    options.rangeStart = start;
    VideoReader reader(clip, options);
    std::map<MediaTime, test::ReferencePicture> out;
    while (auto f = reader.next()) out[f->time] = {f->time, f->keyFrame, f->bgra.clone()};
    return out;
}

class KeyPacketStart : public ::testing::TestWithParam<Codec> {};

TEST_P(KeyPacketStart, NoPictureBeforeTheFirstKeyFrameOfACopyCutMidGop) {
    test::ScratchDir dir;
    const fs::path whole = dir / "whole.ts", copy = dir / "copy.ts";
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 60 -pix_fmt yuv420p " +
                                std::string(GetParam().options) + " -f mpegts " + shellQuote(whole.string())));
    // Cut at a packet boundary about a third in: inside the second GOP.
    const size_t bytes = fs::file_size(whole);
    const size_t from = bytes / 3 / kTsPacket * kTsPacket;
    {
        std::ifstream in(whole, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        out << in.rdbuf();
    }

    const auto wholeRead = readByTime(whole);
    ASSERT_EQ(wholeRead.size(), 60u);
    const auto copyRead = readByTime(copy);
    ASSERT_FALSE(copyRead.empty());
    EXPECT_TRUE(copyRead.begin()->second.key) << "the copy's first picture, at "
                                               << copyRead.begin()->first.debugText() << ", is no key frame";
    std::vector<std::string> wrong;
    for (const auto& [time, picture] : copyRead) {
        const auto same = wholeRead.find(time);
        if (same == wholeRead.end()) wrong.push_back(time.debugText() + ": a time the whole file lacks");
        else if (!test::identicalPictures(picture.bgra, same->second.bgra))
            wrong.push_back(time.debugText() + ": another picture");
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << copyRead.size()
                               << " pictures of the copy wrong: " << test::listed(wrong);

    // A ranged read from the copy's very start, and a key-frame thumbnail there, begin at that key frame too.
    const MediaTime firstKey = copyRead.begin()->first;
    const auto ranged = readByTime(copy, firstKey - MediaTime(1, 10));
    ASSERT_FALSE(ranged.empty());
    EXPECT_EQ(ranged.begin()->first, firstKey);
    const cv::Mat thumbnail = makeThumbnail(copy, firstKey, 0, 0, {}, ThumbnailFrame::keyFrameAtOrBefore);
    EXPECT_TRUE(test::identicalPictures(thumbnail, wholeRead.at(firstKey).bgra));
}

INSTANTIATE_TEST_SUITE_P(Codecs, KeyPacketStart, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
