// The timing-only read must list exactly what a full BGRA read delivers:
// the same times, durations and sizes, the same count, the same skipped
// count, and the same error where the full read fails. It gets there by a
// cheaper decode (H.264 slices cut short after their headers, pixel-only
// work skipped), so every kind of stream is checked against the full read:
// the shared clips, encoder settings that shape the slice headers
// differently, other containers and codecs, and damaged files.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "media_test_support.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/h264_timing_trimmer.h"
#include "platform/media/media_error.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

using test::dataFile;

struct Listing {
    std::vector<FrameTiming> frames;
    int64_t skipped = 0;
    std::optional<MediaErrorCode> error;   // the read stopped with this error
};

Listing readListing(const std::filesystem::path& path, VideoReadMode mode) {
    Listing listing;
    try {
        VideoReadOptions options;
        options.mode = mode;
        VideoReader reader(path, options);
        try {
            while (auto f = reader.next()) {
                if (mode == VideoReadMode::timingOnly) {
                    EXPECT_TRUE(f->bgra.empty());
                }
                listing.frames.push_back({f->time, f->duration, f->width, f->height});
            }
        } catch (const MediaError& e) {
            listing.error = e.code();
        }
        listing.skipped = reader.skippedFrames();
    } catch (const MediaError& e) {
        listing.error = e.code();
    }
    return listing;
}

void expectTimingListingEqualsFullRead(const std::filesystem::path& path) {
    const Listing full = readListing(path, VideoReadMode::bgra);
    const Listing timing = readListing(path, VideoReadMode::timingOnly);
    EXPECT_EQ(timing.error, full.error);
    EXPECT_EQ(timing.skipped, full.skipped);
    ASSERT_EQ(timing.frames.size(), full.frames.size());
    for (size_t i = 0; i < full.frames.size(); ++i) ASSERT_EQ(timing.frames[i], full.frames[i]) << "frame " << i;
    if (!full.error) {
        EXPECT_EQ(readFrameTimings(path), full.frames);
    }
}

// How many slices of the file's video stream the timing-only H.264 decode
// cuts short, and out of how many packets; nullopt when it cuts none by
// design (not H.264 with length-prefixed units).
struct Cuts {
    int64_t slices = 0;
    int64_t packets = 0;
};
std::optional<Cuts> slicesCutShort(const std::filesystem::path& path) {
    using namespace media_detail;
    InputFile input(path, nullptr);
    const AVStream* stream = chooseVideoStream(input.ctx(), std::nullopt);
    auto trimmer = H264TimingTrimmer::create(stream->codecpar);
    if (!trimmer) return std::nullopt;
    Cuts cuts;
    PacketPtr packet = makePacket();
    while (av_read_frame(input.ctx(), packet.get()) >= 0) {
        if (packet->stream_index == stream->index) {
            trimmer->trim(packet.get());
            ++cuts.packets;
        }
        av_packet_unref(packet.get());
    }
    cuts.slices = trimmer->trimmedSlices();
    return cuts;
}

std::string testName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return out;
}

// ---------------------------------------------------------------------------
// The shared clips

class SharedClipTimingListing : public ::testing::TestWithParam<std::string> {};

TEST_P(SharedClipTimingListing, EqualsTheFullReadFrameForFrame) { expectTimingListingEqualsFullRead(dataFile(GetParam())); }

INSTANTIATE_TEST_SUITE_P(AllClips, SharedClipTimingListing,
                         ::testing::Values("box.mp4", "cup.mp4", "Megamind.avi", "tree.avi", "box_rot90.mov",
                                           "cup_hlg_hevc10.mov", "shaky_walkway.mp4", "shaky_box.mp4"),
                         [](const auto& info) { return testName(info.param); });

// The speed comes from cutting H.264 slices short: a change that quietly
// stopped doing it would keep every listing right and lose the speed.
TEST(TimingListing, CutsShortNearlyEverySliceOfTheSharedH264Clips) {
    for (const char* name : {"box.mp4", "cup.mp4", "box_rot90.mov", "shaky_walkway.mp4", "shaky_box.mp4"}) {
        SCOPED_TRACE(name);
        const auto cuts = slicesCutShort(dataFile(name));
        ASSERT_TRUE(cuts);
        EXPECT_GE(cuts->slices * 10, cuts->packets * 9) << cuts->slices << " of " << cuts->packets;
    }
    EXPECT_FALSE(slicesCutShort(dataFile("cup_hlg_hevc10.mov")));
    EXPECT_FALSE(slicesCutShort(dataFile("Megamind.avi")));
}

// ---------------------------------------------------------------------------
// Encoder settings, containers and codecs

struct EncodedClip {
    const char* name;
    const char* encode;   // ffmpeg output options
    const char* extension;
    bool cutsSlices;      // H.264 with length-prefixed units: slices are cut short
};

void PrintTo(const EncodedClip& clip, std::ostream* os) { *os << clip.name; }

const EncodedClip kEncodedClips[] = {
    {"cabac_b_pyramid_weighted_p", "-c:v libx264 -bf 3 -x264-params b-pyramid=normal:weightp=2:ref=4", "mp4", true},
    {"cavlc_baseline", "-c:v libx264 -profile:v baseline", "mp4", true},
    {"four_slices_per_picture", "-c:v libx264 -x264-params slices=4", "mov", true},
    {"mbaff_interlaced", "-c:v libx264 -flags +ildct+ilme -x264-params interlaced=1:tff=1", "mp4", true},
    {"fake_interlaced", "-c:v libx264 -x264-params fake-interlaced=1:pic-struct=1", "mp4", true},
    {"yuv444_custom_matrices", "-c:v libx264 -pix_fmt yuv444p -x264-params cqm=jvt", "mkv", true},
    {"yuv422_10bit", "-c:v libx264 -pix_fmt yuv422p10le", "mov", true},
    {"lossless_transform_bypass", "-c:v libx264 -qp 0", "mp4", true},
    {"intra_refresh", "-c:v libx264 -x264-params intra-refresh=1:keyint=20", "mp4", true},
    {"open_gop_short_keyint", "-c:v libx264 -bf 3 -x264-params open-gop=1:keyint=12", "mkv", true},
    {"cbr_hrd_and_filler", "-c:v libx264 -b:v 300k -maxrate 300k -bufsize 150k -x264-params nal-hrd=cbr", "mp4", true},
    {"sixteen_refs_eight_b_frames", "-c:v libx264 -bf 8 -x264-params ref=16:b-pyramid=normal", "mov", true},
    {"constrained_intra_no_deblock", "-c:v libx264 -x264-params constrained-intra=1:no-deblock=1", "mp4", true},
    {"variable_frame_rate", "-c:v libx264 -vf setpts='(N+N*N/7)/25/TB' -vsync vfr", "mp4", true},
    {"byte_stream_in_mpegts", "-c:v libx264 -bf 2", "ts", false},
    {"byte_stream_in_avi", "-c:v libx264 -bf 2", "avi", false},
    {"hevc_in_matroska", "-c:v libx265 -x265-params log-level=none:bframes=3", "mkv", false},
    {"mpeg4_b_frames_in_avi", "-c:v mpeg4 -bf 2", "avi", false},
};

class EncodedClipTimingListing : public ::testing::TestWithParam<EncodedClip> {};

std::filesystem::path encodeClip(const test::ScratchDir& dir, const EncodedClip& clip) {
    return test::encodeTestPattern(dir, std::string(clip.name) + "." + clip.extension, clip.encode, 50, 25);
}

TEST_P(EncodedClipTimingListing, EqualsTheFullReadFrameForFrame) {
    test::ScratchDir dir;
    const auto path = encodeClip(dir, GetParam());
    ASSERT_FALSE(path.empty()) << "ffmpeg could not encode the clip";
    expectTimingListingEqualsFullRead(path);
    const auto cuts = slicesCutShort(path);
    EXPECT_EQ(cuts.has_value() && cuts->slices > 0, GetParam().cutsSlices);
}

// Where each slice header ends, in bits from the start of its NAL unit (the
// payload with emulation prevention bytes removed), in decode order, as
// FFmpeg's independent header reader (the trace_headers filter) sees it.
std::vector<int64_t> sliceHeaderEnds(const std::filesystem::path& path) {
    const std::string trace = test::runCommand("ffmpeg -hide_banner -v info -i " + test::shellQuote(path.string()) +
                                               " -map 0:v:0 -c copy -bsf:v trace_headers -f null - 2>&1");
    std::vector<int64_t> ends;
    std::istringstream lines(trace);
    std::string line;
    bool inSlice = false;
    while (std::getline(lines, line)) {
        const size_t tag = line.find("] ");
        if (line.find("[trace_headers") == std::string::npos || tag == std::string::npos) continue;
        std::istringstream fields(line.substr(tag + 2));
        int64_t position = 0;
        std::string name, bits;
        if (line.find("Slice Header") != std::string::npos) {
            ends.push_back(0);
            inSlice = true;
        } else if (fields >> position >> name >> bits) {
            if (inSlice && name != "cabac_alignment_one_bit") ends.back() = position + int64_t(bits.size());
        } else {
            inSlice = false;
        }
    }
    return ends;
}

std::vector<uint8_t> unescaped(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (i + 2 < n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 3) {
            out.push_back(0);
            i += 2;
        }
    }
    return out;
}

// A slice cut short keeps every bit of its header, and not more than the
// byte holding its last bit: the timing listing rests on the first, its
// speed on the second.
class CutSliceHeaders : public ::testing::TestWithParam<EncodedClip> {};

TEST_P(CutSliceHeaders, KeepTheWholeHeaderAndLittleMore) {
    test::ScratchDir dir;
    const auto path = encodeClip(dir, GetParam());
    ASSERT_FALSE(path.empty()) << "ffmpeg could not encode the clip";
    const std::vector<int64_t> ends = sliceHeaderEnds(path);
    ASSERT_FALSE(ends.empty()) << "no slice headers traced";

    using namespace media_detail;
    InputFile input(path, nullptr);
    const AVStream* stream = chooseVideoStream(input.ctx(), std::nullopt);
    auto trimmer = H264TimingTrimmer::create(stream->codecpar);
    ASSERT_TRUE(trimmer);
    PacketPtr packet = makePacket();
    size_t slice = 0;
    int64_t checked = 0;
    auto unitAt = [](const AVPacket* p, size_t pos) {
        return uint32_t(p->data[pos]) << 24 | uint32_t(p->data[pos + 1]) << 16 | uint32_t(p->data[pos + 2]) << 8 |
               p->data[pos + 3];
    };
    while (av_read_frame(input.ctx(), packet.get()) >= 0) {
        if (packet->stream_index == stream->index) {
            const AVPacket* sent = trimmer->trim(packet.get());
            for (size_t in = 0, out = 0; in < size_t(packet->size); ) {
                const uint32_t length = unitAt(packet.get(), in), sentLength = unitAt(sent, out);
                const int type = packet->data[in + 4] & 0x1f;
                if (type == 1 || type == 5) {
                    ASSERT_LT(slice, ends.size());
                    if (sentLength < length) {
                        const size_t kept = unescaped(sent->data + out + 4, sentLength - 3).size();
                        const size_t header = size_t(ends[slice] + 7) / 8;
                        EXPECT_GE(kept, header) << "slice " << slice;
                        EXPECT_LE(kept, header + 1) << "slice " << slice;
                        ++checked;
                    }
                    ++slice;
                }
                in += 4 + length;
                out += 4 + sentLength;
            }
        }
        av_packet_unref(packet.get());
    }
    EXPECT_EQ(slice, ends.size());
    EXPECT_GT(checked * 10, int64_t(ends.size()) * 9) << checked << " of " << ends.size() << " slices cut";
}

INSTANTIATE_TEST_SUITE_P(Settings, EncodedClipTimingListing, ::testing::ValuesIn(kEncodedClips),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<EncodedClip> clipsWithCutSlices() {
    std::vector<EncodedClip> clips;
    for (const EncodedClip& clip : kEncodedClips)
        if (clip.cutsSlices) clips.push_back(clip);
    return clips;
}

INSTANTIATE_TEST_SUITE_P(Settings, CutSliceHeaders, ::testing::ValuesIn(clipsWithCutSlices()),
                         [](const auto& info) { return std::string(info.param.name); });

// B-frames in MP4 without composition offsets: the reader takes times that
// FFmpeg corrects from the decode timestamps, which hinge on exactly which
// packets yield frames.
TEST(TimingListing, EqualsTheFullReadWhereTimestampsNeedCorrection) {
    test::ScratchDir dir;
    const auto clip = test::writeClipWithoutCompositionOffsets(dir, 90, "-bf 3");
    ASSERT_FALSE(clip.empty());
    expectTimingListingEqualsFullRead(clip);
}

// Two encodings joined in one track: the second redefines the parameter sets
// in band (another picture size, CAVLC instead of CABAC). Repeats of the first
// set change nothing; after the redefinition the slices go whole.
TEST(TimingListing, EqualsTheFullReadWhereParameterSetsChangeMidStream) {
    test::ScratchDir dir;
    const auto first = dir / "first.h264", second = dir / "second.h264", joined = dir / "joined.h264";
    const auto clip = dir / "joined.mp4";
    const std::string encode = "ffmpeg -v error -y -f lavfi -i testsrc2=rate=25:size=";
    ASSERT_FALSE(test::runCommand(encode + "320x240 -frames:v 30 -c:v libx264 -x264-params repeat-headers=1:keyint=10 " +
                                  test::shellQuote(first.string()) + " && " + encode +
                                  "256x192 -frames:v 30 -c:v libx264 -x264-params repeat-headers=1:keyint=10:cabac=0 " +
                                  test::shellQuote(second.string()) + " && cat " + test::shellQuote(first.string()) + " " +
                                  test::shellQuote(second.string()) + " > " + test::shellQuote(joined.string()) +
                                  " && ffmpeg -v error -y -r 25 -i " + test::shellQuote(joined.string()) + " -c copy " +
                                  test::shellQuote(clip.string()) + " && echo ok")
                     .empty());
    expectTimingListingEqualsFullRead(clip);
    const Listing listing = readListing(clip, VideoReadMode::timingOnly);
    // Around the join a few frames are lost or do not advance in time (the
    // same in both reads, checked above).
    ASSERT_GE(listing.frames.size(), 50u);
    EXPECT_EQ(listing.frames.front().width, 320);
    EXPECT_EQ(listing.frames.back().width, 256);
    const auto cuts = slicesCutShort(clip);
    ASSERT_TRUE(cuts);
    EXPECT_GE(cuts->slices, 25);
    EXPECT_LE(cuts->slices, 30);
}

// ---------------------------------------------------------------------------
// Damaged files: the decoder rejects slices, conceals data, meets bytes that
// look like start codes. Whatever it makes of them, both reads agree.

std::vector<char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(TimingListing, EqualsTheFullReadOnDamagedFiles) {
    test::ScratchDir dir;
    // Small slices (many per picture) so that damage hits slice headers often;
    // the index at the end of the file stays intact.
    const EncodedClip source{"source", "-c:v libx264 -bf 3 -x264-params slices=8:weightp=2", "mp4", true};
    const auto clean = encodeClip(dir, source);
    ASSERT_FALSE(clean.empty());
    const std::vector<char> bytes = readBytes(clean);
    const size_t mediaEnd = bytes.size() * 3 / 4;   // the sample data comes first
    struct Damage {
        const char* name;
        std::vector<uint8_t> pattern;   // written at random places; empty: random bytes
        int places;
    };
    const Damage damages[] = {
        {"random bytes", {}, 12},
        {"zero runs", {0, 0, 0, 0, 0, 0, 0, 0}, 12},
        {"start codes of parameter sets", {0, 0, 1, 0x68, 0xee, 0x3c, 0x80}, 8},
        {"a bogus sequence parameter set", {0, 0, 0, 8, 0x67, 0x64, 0, 0x1e, 0xac, 0xd9, 0x40, 0xa0}, 6},
    };
    std::mt19937 rng(20240607);
    for (const Damage& damage : damages) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(damage.name) + ", round " + std::to_string(round));
            std::vector<char> damaged = bytes;
            for (int i = 0; i < damage.places; ++i) {
                const size_t at = 64 + rng() % (mediaEnd - 64 - 16);
                if (damage.pattern.empty()) {
                    for (size_t k = 0; k < 6; ++k) damaged[at + k] = char(rng() & 0xff);
                } else {
                    for (size_t k = 0; k < damage.pattern.size(); ++k) damaged[at + k] = char(damage.pattern[k]);
                }
            }
            const auto path = dir / "damaged.mp4";
            writeBytes(path, damaged);
            expectTimingListingEqualsFullRead(path);
        }
    }
}

}  // namespace
}  // namespace velmora
