// The check of a transport stream's times over a stretch of it, which lets
// a read that only shows the clip go on without a read of the whole file:
// whatever it vouches for must be what the scan of the whole file makes of
// the same bytes, wherever the stretch starts and ends around the damage.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "media_test_support.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/key_frame_index.h"
#include "platform/media/transport_stream_scan.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using media_detail::PesTimeMend;

struct Fd {
    explicit Fd(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

bool sameMend(const PesTimeMend& a, const PesTimeMend& b) { return a.offset == b.offset && a.bytes == b.bytes; }

std::string describe(const std::vector<PesTimeMend>& mends) {
    std::string out;
    for (const PesTimeMend& m : mends) out += " @" + std::to_string(m.offset);
    return out.empty() ? " none" : out;
}

// Copies `source` with its bytes [at, at + cut) left out and `overwrite` put at `at` after that.
bool damageBytes(const fs::path& source, const fs::path& target, int64_t at, int64_t cut, const std::string& overwrite) {
    std::ifstream in(source, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (at + cut + int64_t(overwrite.size()) > int64_t(b.size())) return false;
    b.erase(size_t(at), size_t(cut));
    b.replace(size_t(at), overwrite.size(), overwrite);
    std::ofstream out(target, std::ios::binary);
    out << b;
    return bool(out);
}

// A 30 fps H.264 transport stream at a constant 8 Mbit/s (filler data), so
// that it is long in bytes too and a stretch holds few PES.
fs::path constantRateTs(const test::ScratchDir& dir, int frames) {
    return test::encodeTestPattern(dir, "plain.ts",
                                   "-c:v libx264 -b:v 8M -minrate 8M -maxrate 8M -bufsize 2M -x264-params "
                                   "nal-hrd=cbr -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p",
                                   frames, 30);
}

// Every stretch that starts on one of the dozen PES before a damaged one (so
// that the damage is its first PES, or one of its first few) or just after
// it, and ends on one of the PES around it or well after, is checked against
// the scan of the whole file: the mends it gives all lie where it vouches
// for, and they are the ones the whole scan makes there. Damage: one or two
// times early or late by 1.5-9 s (on the stretch's first PES, where nothing
// before it shows them off the line), packets that lose their sync (a sync
// byte lost, a packet cut short). A stretch with the damage well inside it
// must vouch across it.
TEST(NearTimesCheck, AStretchVouchesOnlyForWhatTheWholeScanMakesOfItsBytes) {
    test::ScratchDir dir;
    const fs::path ts = test::encodeTestPattern(
        dir, "plain.ts", "-c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p", 300, 30);
    ASSERT_FALSE(ts.empty());
    const fs::path m2ts = dir / "plain.m2ts";
    ASSERT_TRUE(test::runFfmpeg("-i " + test::shellQuote(ts.string()) + " -c copy -f mpegts -mpegts_m2ts_mode 1 " +
                                test::shellQuote(m2ts.string())));
    constexpr int kDamaged = 100;
    enum class Harm { times, syncByteLost, packetCutShort };
    const struct {
        const char* name;
        std::vector<int> pes;
        double seconds;
        Harm harm = Harm::times;
    } kDamage[] = {
        {"early", {kDamaged}, -5},          {"a_little_early", {kDamaged}, -1.5}, {"nearly_10_s_early", {kDamaged}, -9},
        {"two_early", {kDamaged, kDamaged + 1}, -5}, {"late", {kDamaged}, 5},     {"two_late", {kDamaged, kDamaged + 1}, 5},
        {"far_late", {kDamaged}, 1000},     {"sync_byte_lost", {}, 0, Harm::syncByteLost}, {"packet_cut_short", {}, 0, Harm::packetCutShort},
        {"three_far_late", test::pesRun(kDamaged, 3), 1000}, {"five_late", test::pesRun(kDamaged, 5), 3},
        {"thirty_early", test::pesRun(kDamaged, 30), -3}, {"thirty_far_early", test::pesRun(kDamaged, 30), -1000},
        {"thirty_late", test::pesRun(kDamaged, 30), 3},
    };
    for (const fs::path& plain : {ts, m2ts}) {
        const test::VideoPesOffsets pes = test::videoPesOffsets(plain);
        ASSERT_GT(pes.offsets.size(), size_t(200));
        const int64_t stride = plain == m2ts ? 192 : 188;
        for (const auto& d : kDamage) {
            SCOPED_TRACE(plain.extension().string() + " " + d.name);
            const fs::path clip = dir / (std::string(d.name) + plain.extension().string());
            const int64_t damageAt = pes.offsets[kDamaged];
            const int64_t damageEnd = pes.offsets[kDamaged + std::max<size_t>(d.pes.size(), 1) - 1];
            const bool damaged =
                d.harm == Harm::times          ? test::shiftVideoPesTimes(plain, clip, d.seconds, d.pes)
                : d.harm == Harm::syncByteLost ? damageBytes(plain, clip, damageAt + 3 * stride - 188, 0, "\x11")
                                               : damageBytes(plain, clip, damageAt + 2 * stride + 40, 60, "");
            ASSERT_TRUE(damaged);
            const Fd file(clip);
            ASSERT_GE(file.fd, 0);
            const auto size = int64_t(fs::file_size(clip));
            const std::vector<media_detail::VideoPid> videos = {{pes.pid, 2}};
            const media_detail::TransportStreamTimes whole =
                media_detail::scanTransportStreamTimes(file.fd, size, videos, nullptr);
            ASSERT_TRUE(whole.complete);
            ASSERT_FALSE(whole.restart);
            bool vouchedAcross = false;
            for (int first = kDamaged - 12; first <= kDamaged + 2; ++first) {
                const size_t back = kDamaged + std::max<size_t>(d.pes.size(), 1);   // the first PES after the damage
                for (const int64_t to : {pes.offsets[kDamaged] + 1, pes.offsets[kDamaged + 1] + 1,
                                         pes.offsets[kDamaged + 2] + 1, pes.offsets[kDamaged + 4] + 1,
                                         pes.offsets[kDamaged + 30], pes.offsets[back] + 1, pes.offsets[back + 4] + 1,
                                         pes.offsets[back + 30], size}) {
                    const int64_t from = pes.offsets[size_t(first)];
                    if (to <= from) continue;
                    // A stretch that holds nothing but a run of damaged times
                    // shows no sign of them: only the whole scan tells.
                    if (d.pes.size() >= 3 && first >= kDamaged && to < pes.offsets[back] + stride) continue;
                    SCOPED_TRACE("from PES " + std::to_string(first) + " to " + std::to_string(to));
                    int64_t vouchedFrom = 0, vouchedTo = 0;
                    std::vector<PesTimeMend> mends;
                    const std::optional<bool> goesOn = media_detail::pesTimesGoOnWithin(
                        file.fd, from, to, videos, size, nullptr, &vouchedFrom, &vouchedTo, &mends);
                    if (!goesOn || !*goesOn || vouchedTo <= vouchedFrom) continue;
                    vouchedAcross = vouchedAcross || (vouchedFrom <= damageAt && vouchedTo > damageEnd + 4 * stride);
                    std::vector<PesTimeMend> wholeThere;
                    for (const PesTimeMend& m : whole.mends)
                        if (m.offset >= vouchedFrom && m.offset < vouchedTo) wholeThere.push_back(m);
                    const bool same = mends.size() == wholeThere.size() &&
                                      std::equal(mends.begin(), mends.end(), wholeThere.begin(), sameMend);
                    EXPECT_TRUE(same) << "vouched for [" << vouchedFrom << ", " << vouchedTo << "): mends"
                                      << describe(mends) << "; the whole scan's there" << describe(wholeThere);
                }
            }
            EXPECT_TRUE(vouchedAcross) << "no stretch vouched across the damage";
        }
    }
}

// A damaged time that is the first PES of the stretch a read checks: a
// demuxer that reads only the part after it leaves that stretch known, and
// the next read from just before the damaged PES (the demuxer's own seek
// back, another reader of the file) goes by it. It must get the time the
// demuxer of the file checked whole gets, on every copy where the stretch
// starts a little before the damaged PES.
TEST(NearTimesCheck, ADamagedTimeFirstInAStretchIsReadAsTheWholeCheckReadsIt) {
    using namespace media_detail;
    test::ScratchDir dir;
    const fs::path ts = constantRateTs(dir, 240);
    ASSERT_FALSE(ts.empty());
    const std::vector<int64_t> pes = test::videoPesOffsets(ts).offsets;
    ASSERT_EQ(pes.size(), size_t(240));
    constexpr int kDamaged = 150;
    // Where a read's stretch starts, before the read: see InputFile::timesGoOnNear.
    constexpr int64_t kStretchBefore = 256 + (int64_t(512) << 10) / 8;
    for (const double seconds : {-5.0, -1.5, 5.0}) {
        const fs::path clip = dir / ("damaged" + std::to_string(int(seconds * 10)) + ".ts");
        ASSERT_TRUE(test::shiftVideoPesTimes(ts, clip, seconds, {kDamaged}));
        // The time of the damaged PES as a demuxer reads it from a little
        // before it, after one that read from `leadingRead`.
        const auto timeRead = [&](const fs::path& file, TimesCheck check, std::optional<int64_t> leadingRead) {
            InputFile input(file, nullptr, check);
            AVStream* video = chooseVideoStream(input.ctx(), std::nullopt);
            PacketPtr packet = makePacket();
            if (leadingRead) {
                EXPECT_GE(av_seek_frame(input.ctx(), -1, *leadingRead, AVSEEK_FLAG_BYTE), 0);
                EXPECT_GE(av_read_frame(input.ctx(), packet.get()), 0);
                av_packet_unref(packet.get());
            }
            EXPECT_GE(av_seek_frame(input.ctx(), -1, pes[kDamaged] - 3 * 188, AVSEEK_FLAG_BYTE), 0);
            while (av_read_frame(input.ctx(), packet.get()) >= 0) {
                if (packet->stream_index == video->index && packet->pos == pes[kDamaged])
                    return std::make_pair(packet->pts, packet->dts);
                av_packet_unref(packet.get());
            }
            ADD_FAILURE() << "the damaged PES was not read";
            return std::make_pair(int64_t(0), int64_t(0));
        };
        const auto whole = timeRead(clip, TimesCheck::wholeFile, std::nullopt);
        for (const int64_t before : {int64_t(300), int64_t(1000), int64_t(4000), int64_t(12000)}) {
            SCOPED_TRACE(std::to_string(seconds) + " s, the stretch " + std::to_string(before) + " bytes before it");
            const fs::path copy = dir / ("copy" + std::to_string(before) + clip.filename().string());
            fs::copy_file(clip, copy);
            EXPECT_EQ(timeRead(copy, TimesCheck::nearReads, pes[kDamaged] - before + kStretchBefore), whole);
        }
    }
}

// Reads that only show a transport stream with packets that lose their sync,
// or damaged times just where a stretch's check starts, go on with checks of
// the stretches around what they read, never a check of the whole file: a
// read from the first picture to the last, and ranged reads starting near
// the damage on a copy nothing is known of, each as the full read of the
// same file gives them (which checks it whole, so it comes last).
TEST(NearTimesCheck, AReadThatOnlyShowsADamagedStreamGoesOnWithoutTheWholeFile) {
    test::ScratchDir dir;
    const fs::path ts = constantRateTs(dir, 300);
    ASSERT_FALSE(ts.empty());
    const std::vector<int64_t> pes = test::videoPesOffsets(ts).offsets;
    ASSERT_EQ(pes.size(), size_t(300));
    const fs::path syncLost = dir / "sync_lost.ts", cut = dir / "cut.ts", early = dir / "early.ts";
    ASSERT_TRUE(damageBytes(ts, syncLost, pes[150] + 5 * 188, 0, "\x11"));
    ASSERT_TRUE(damageBytes(ts, cut, pes[200] + 3 * 188 + 20, 100, ""));
    // A time 5 s early every 20 PES: some stretch is bound to start on one.
    std::vector<int> everyTwenty;
    for (int i = 20; i < 300; i += 20) everyTwenty.push_back(i);
    ASSERT_TRUE(test::shiftVideoPesTimes(ts, early, -5, everyTwenty));
    for (const fs::path& clip : {syncLost, cut, early}) {
        SCOPED_TRACE(clip.filename().string());
        VideoReadOptions shown;
        shown.checkWholeFile = false;
        shown.mode = VideoReadMode::timingOnly;
        const std::vector<FrameTiming> near = readFrameTimings(clip, shown);
        std::vector<std::vector<FrameTiming>> ranged;
        for (const size_t start : {size_t(148), size_t(152), size_t(199), size_t(203), size_t(61), size_t(121)}) {
            if (start >= near.size()) continue;
            const fs::path copy = dir / ("copy_" + std::to_string(start) + clip.filename().string());
            fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
            VideoReadOptions options = shown;
            options.rangeStart = near[start].time;
            options.rangeEnd = near[std::min(near.size() - 1, start + 12)].time;
            ranged.push_back(readFrameTimings(copy, options));
            const media_detail::InputFile opened(copy, nullptr, media_detail::TimesCheck::nearReads);
            EXPECT_FALSE(media_detail::knownTransportStreamTimes(opened.identity()))
                << "the whole file checked on the way from " << start;
        }
        {
            const media_detail::InputFile opened(clip, nullptr, media_detail::TimesCheck::nearReads);
            EXPECT_FALSE(media_detail::knownTransportStreamTimes(opened.identity())) << "the whole file checked on the way";
        }
        const std::vector<FrameTiming> full = readFrameTimings(clip);
        EXPECT_EQ(near, full);
        for (const std::vector<FrameTiming>& r : ranged) {
            ASSERT_FALSE(r.empty());
            // The times of the pictures from the start on; the last one's
            // duration ends at the range's end.
            const auto sameTime = [](const FrameTiming& x, const FrameTiming& y) { return x.time == y.time; };
            const auto at = std::find_if(full.begin(), full.end(), [&](const FrameTiming& f) { return sameTime(f, r.front()); });
            ASSERT_NE(at, full.end());
            EXPECT_TRUE(size_t(full.end() - at) >= r.size() && std::equal(r.begin(), r.end(), at, sameTime))
                << "from " << r.front().time.seconds();
        }
    }
}

}  // namespace
}  // namespace velmora
