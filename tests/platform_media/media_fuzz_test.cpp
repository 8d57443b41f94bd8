// Deterministic fuzzing of the parsers that read untrusted bytes: the H.264
// parameter-set and slice-header reader of timing-only reads, and opening,
// probing and reading a file. A fixed seed mutates the shared clips' first
// packets, decoder configurations and container headers; every case must end
// in a result or a MediaError, without a crash, a sanitizer report or a hang.
// Meant for the sanitizer build, where out-of-bounds reads become failures.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/core/cancel_token.h"
#include "platform/media/h264_timing_trimmer.h"
#include "platform/media/matroska_tail.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/packet_time_index.h"
#include "platform/media/video_reader.h"
#include "media_test_support.h"
#include "tests/support/common/test_support.h"
#include "tests/support/common/wait_bound.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kSeed = 0x5eed1e55;

// A few random edits: bit flips, byte values that parsers treat specially,
// insertions, deletions, a repeated run, a cut.
void mutate(Bytes& b, std::mt19937_64& rng, size_t limit) {
    const auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const size_t span = std::min(b.size(), limit);
        switch (rng() % 7) {
            case 0:
                if (span) b[pick(span)] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                if (span) b[pick(span)] = uint8_t(rng());
                break;
            case 2: {
                static constexpr uint8_t special[] = {0x00, 0xff, 0x7f, 0x80, 0x01, 0x03};
                if (span) b[pick(span)] = special[rng() % std::size(special)];
                break;
            }
            case 3:
                b.insert(b.begin() + std::ptrdiff_t(pick(span + 1)), uint8_t(rng()));
                break;
            case 4:
                if (span) b.erase(b.begin() + std::ptrdiff_t(pick(span)));
                break;
            case 5:
                if (span > 8) {
                    const size_t at = pick(span - 8), n = 1 + pick(8);
                    b.insert(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
                }
                break;
            default:
                if (span) b.resize(b.size() - (span - pick(span)) / 2);
                break;
        }
    }
}

// The video decoder configuration and first packets of a clip, as read.
struct StreamSample {
    AVCodecParameters* par = nullptr;
    std::vector<Bytes> packets;
    ~StreamSample() { avcodec_parameters_free(&par); }
};

std::unique_ptr<StreamSample> firstPackets(const fs::path& clip, int count) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip.c_str(), nullptr, nullptr) < 0) return nullptr;
    auto sample = std::make_unique<StreamSample>();
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0) {
            sample->par = avcodec_parameters_alloc();
            avcodec_parameters_copy(sample->par, fmt->streams[index]->codecpar);
            AVPacket* pkt = av_packet_alloc();
            while (int(sample->packets.size()) < count && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index) sample->packets.emplace_back(pkt->data, pkt->data + pkt->size);
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
        }
    }
    avformat_close_input(&fmt);
    return sample->par ? std::move(sample) : nullptr;
}

// Runs `body` on its own thread under a deadline; cancels `token` when the
// deadline passes and ends the process when the case still does not stop,
// since a hung parser cannot be unwound.
void withinDeadline(const std::string& name, std::chrono::seconds limit, CancelToken token,
                    const std::function<void()>& body) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread worker([&] {
        body();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    if (!test::waitUntil(cv, lock, limit, [&] { return done; })) {
        ADD_FAILURE() << name << " ran past " << test::stretched(limit).count() << " ms";
        token.cancel();
        if (!test::waitUntil(cv, lock, limit, [&] { return done; })) {
            std::fprintf(stderr, "%s hangs even when cancelled\n", name.c_str());
            std::_Exit(1);
        }
    }
    lock.unlock();
    worker.join();
}

TEST(MediaFuzz, H264ParameterSetsAndSliceHeadersSurviveMutation) {
    std::mt19937_64 rng(kSeed);
    int trimmers = 0;
    for (const char* clip : {"box.mp4", "shaky_box.mp4", "cup.mp4", "box_rot90.mov"}) {
        SCOPED_TRACE(clip);
        const auto sample = firstPackets(test::dataFile(clip), 12);
        ASSERT_TRUE(sample);
        ASSERT_EQ(sample->par->codec_id, AV_CODEC_ID_H264);
        const Bytes config(sample->par->extradata, sample->par->extradata + sample->par->extradata_size);
        for (int round = 0; round < 800; ++round) {
            Bytes extradata = config;
            if (round % 4 != 0) mutate(extradata, rng, extradata.size());
            AVCodecParameters* par = avcodec_parameters_alloc();
            avcodec_parameters_copy(par, sample->par);
            av_freep(&par->extradata);
            par->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!extradata.empty()) std::memcpy(par->extradata, extradata.data(), extradata.size());
            par->extradata_size = int(extradata.size());
            if (auto trimmer = media_detail::H264TimingTrimmer::create(par)) {
                ++trimmers;
                AVPacket* pkt = av_packet_alloc();
                for (const auto& original : sample->packets) {
                    Bytes data = original;
                    // Slice headers sit at the front of each NAL unit.
                    if (rng() % 2) mutate(data, rng, std::min<size_t>(data.size(), 96));
                    ASSERT_EQ(av_new_packet(pkt, int(data.size())), 0);
                    if (!data.empty()) std::memcpy(pkt->data, data.data(), data.size());
                    const AVPacket* out = trimmer->trim(pkt);
                    ASSERT_NE(out, nullptr);
                    ASSERT_LE(out->size, pkt->size);
                    av_packet_unref(pkt);
                    if (rng() % 64 == 0) trimmer->stop();
                }
                av_packet_free(&pkt);
            }
            avcodec_parameters_free(&par);
        }
    }
    // Unmutated configurations (every fourth round) always give a trimmer.
    EXPECT_GE(trimmers, 4 * 200);
}

TEST(MediaFuzz, OpeningProbingAndReadingMutatedFilesFailsCleanly) {
    std::mt19937_64 rng(kSeed + 1);
    test::ScratchDir dir;
    int cases = 0, opened = 0;
    for (const char* clip : {"cup_hlg_hevc10.mov", "box.mp4", "tree.avi", "Megamind.avi"}) {
        std::ifstream in(test::dataFile(clip), std::ios::binary);
        const Bytes original((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(original.empty()) << clip;
        // Headers at the front; a short file keeps its index too.
        const Bytes head(original.begin(), original.begin() + std::ptrdiff_t(std::min<size_t>(original.size(), 192 * 1024)));
        const fs::path ext = fs::path(clip).extension();
        for (int round = 0; round < 100; ++round) {
            Bytes bytes = head;
            mutate(bytes, rng, std::min<size_t>(bytes.size(), 4096));
            const fs::path file = dir / ("case" + std::to_string(cases++) + ext.string());
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            const CancelToken token = CancelToken::create();
            withinDeadline(std::string(clip) + " case " + std::to_string(round), std::chrono::seconds(60), token, [&] {
                try {
                    (void)probeMedia(file);
                    ++opened;
                } catch (const MediaError&) {
                }
                for (auto mode : {VideoReadMode::timingOnly, VideoReadMode::bgra}) {
                    try {
                        VideoReadOptions options;
                        options.mode = mode;
                        options.cancel = token;
                        options.decoderThreads = 1;
                        VideoReader reader(file, options);
                        for (int i = 0; i < 4 && reader.next(); ++i) {
                        }
                    } catch (const MediaError&) {
                    }
                }
                try {
                    (void)readPacketTimeIndex(file, std::nullopt, token);
                } catch (const MediaError&) {
                }
            });
            fs::remove(file);
        }
    }
    // The mutations leave many files readable, so the parsers past the first
    // bytes run too.
    EXPECT_GT(opened, cases / 10);
}

// The read of a Matroska file's header and last clusters from their bytes
// (a file without cues, written to a pipe), with mutations in the header and
// among the last clusters: each read gives figures or nothing, and so does
// the probe that uses it; the search of its key frames around a time gives
// clusters inside the file, or nothing.
TEST(MediaFuzz, AMatroskaTailReadOfMutatedClustersFailsCleanly) {
    std::mt19937_64 rng(kSeed + 2);
    test::ScratchDir dir;
    const fs::path clip = dir / "no_cues.mkv";
    ASSERT_TRUE(test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=4 -f lavfi -i "
                                 "sine=duration=5 -c:v libx264 -preset ultrafast -bf 2 -c:a aac -f matroska - > " +
                                 test::shellQuote(clip.string()) + " && echo ok")
                    .size() > 0);
    std::ifstream in(clip, std::ios::binary);
    const Bytes original((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(original.size(), size_t(64 * 1024));
    int cases = 0, tallied = 0, found = 0;
    for (int round = 0; round < 200; ++round) {
        Bytes bytes = original;
        if (round % 2 == 0) {
            mutate(bytes, rng, 4096);
        } else {
            // The last clusters: mutated as a file of their own, put back.
            const size_t cut = bytes.size() - 64 * 1024;
            Bytes tail(bytes.begin() + std::ptrdiff_t(cut), bytes.end());
            mutate(tail, rng, tail.size());
            bytes.resize(cut);
            bytes.insert(bytes.end(), tail.begin(), tail.end());
        }
        const fs::path file = dir / ("case" + std::to_string(cases++) + ".mkv");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto size = int64_t(bytes.size());
        if (const auto head = media_detail::readMatroskaHead(fd, size)) {
            for (const int64_t from : {int64_t(0), size / 2, size - 1})
                tallied += media_detail::tallyMatroskaTail(fd, size, from, *head).has_value();
            // Milliseconds: the video is track 1.
            for (const int64_t at : {int64_t(0), int64_t(1500), int64_t(3900), int64_t(60000)})
                for (const media_detail::MatroskaKeyFrame& k :
                     media_detail::matroskaKeyFramesAround(fd, size, *head, 1, std::max<int64_t>(0, head->firstCluster), at)) {
                    EXPECT_GE(k.cluster, 0);
                    EXPECT_LT(k.cluster, size);
                    ++found;
                }
        }
        ::close(fd);
        try {
            (void)probeMedia(file);
        } catch (const MediaError&) {
        }
        fs::remove(file);
    }
    // Many mutations leave the clusters readable, so the reads run through them.
    EXPECT_GT(tallied, cases / 4);
    EXPECT_GT(found, cases / 4);
}

}  // namespace
}  // namespace velmora
