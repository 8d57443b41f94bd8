/*
 * Makes clips with known contents and looks into files without using the layer under test. Written
 * clips carry each frame's number in its pixels, so a test can tell which picture a read returned.
 * The edit list and PES helpers load a whole file, overwrite fields of unchanged size in memory
 * and write the result elsewhere, so no other offset in the file moves. The remaining clips and
 * the cross-check of frame times come from ffmpeg and ffprobe, run through runCommand, where empty
 * output stands for failure.
 */
#include "media_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "platform/core/json.h"
#include "platform/media/media_probe.h"
#include "platform/media/packet_time_index.h"
#include "platform/media/thumbnail.h"
#include "platform/media/video_reader.h"

namespace velmora::test {

namespace fs = std::filesystem;

namespace {
// Indexes 0 to 4095 fit; higher bits are not drawn, so frame 4096 would read back as 0.
constexpr int kBits = 12;
// Bit 0 is leftmost. The width is split into 16 columns and the bits take columns 2 to 13, which
// leaves a margin on both sides. At 320 x 240 a block is 20 x 40 and bit 0 starts at x = 40, y =
// 100.
cv::Rect bitBlock(int width, int height, int bit) {
    const int bw = width / 16, bh = height / 6;
    return cv::Rect((2 + bit) * bw, height / 2 - bh / 2, bw, bh);
}
}  // namespace

cv::Mat makeIndexFrame(int width, int height, int index) {
    cv::Mat frame(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y) {
        auto* row = frame.ptr<cv::Vec4b>(y);
        for (int x = 0; x < width; ++x)
            row[x] = cv::Vec4b(uchar((x * 3 + index * 7) & 0xff), uchar((y * 2 + x) & 0xff), uchar((x ^ y) & 0xff), 255);
    }
    // Zero bits are painted black rather than left as texture, so the reader finds a clear level
    // in each block. Index 5 gives white blocks for bits 0 and 2.
    for (int bit = 0; bit < kBits; ++bit) {
        const bool on = (index >> bit) & 1;
        cv::rectangle(frame, bitBlock(width, height, bit), on ? cv::Scalar(255, 255, 255, 255) : cv::Scalar(0, 0, 0, 255),
                      cv::FILLED);
    }
    return frame;
}

// Block positions follow from the picture's own size, so a scaled copy of a frame can be read too.
int readIndexFrame(const cv::Mat& bgra) {
    if (bgra.empty()) return -1;
    int index = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        cv::Rect r = bitBlock(bgra.cols, bgra.rows, bit);
        // Only the middle half in each direction is averaged, which keeps blurred block edges out:
        // 10 x 20 pixels of a 20 x 40 block.
        cv::Rect inner(r.x + r.width / 4, r.y + r.height / 4, r.width / 2, r.height / 2);
        const cv::Scalar mean = cv::mean(bgra(inner));
        const double gray = (mean[0] + mean[1] + mean[2]) / 3;
        // Above 160 is a one and up to 96 a zero. A level in between makes the whole frame
        // unreadable instead of risking a wrong index.
        if (gray > 160) index |= 1 << bit;
        else if (gray > 96) return -1;
    }
    return index;
}

std::vector<MediaTime> writeIndexClip(const fs::path& path, const ClipSpec& spec) {
    VideoWriterSettings settings;
    settings.codec = spec.codec;
    settings.container = spec.container;
    settings.width = spec.width;
    settings.height = spec.height;
    settings.timeScale = spec.timeScale;
    settings.transform = spec.transform;
    settings.audio = spec.audio;
    settings.averageBitRate = spec.averageBitRate;
    // Given times also decide how many frames are written; `frames` and `frameDuration` count only
    // when the list is empty.
    std::vector<MediaTime> times = spec.times;
    if (times.empty()) {
        MediaTime t = MediaTime::zero();
        for (int i = 0; i < spec.frames; ++i) {
            times.push_back(t);
            t = t + spec.frameDuration;
        }
    }
    VideoWriter writer(path, settings);
    // The number drawn is the position in `times`, whatever the time itself is.
    for (size_t i = 0; i < times.size(); ++i)
        writer.append(makeIndexFrame(spec.width, spec.height, static_cast<int>(i)), times[i]);
    writer.finish();
    return times;
}

// The file holds "name: value" pairs, so the key keeps its colon. The count covers the whole
// process and only grows, so compare two calls to measure one operation.
int64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing the string, adding an escaped quote and opening it again.
std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

namespace {

// Each byte goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise fill the upper bits with ones. The caller makes sure four bytes are there.
uint32_t bigEndian32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

void putBigEndian32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
}

}  // namespace

bool rewriteEditList(const fs::path& source, const fs::path& target, const std::vector<EditListEntry>& entries) {
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // These are the positions of the box type, after its size field. From "elst", the version is
    // at +4, the entry count at +8 and the first entry at +12. The first match is taken, hence the
    // one-track rule.
    const size_t elst = bytes.find("elst"), mdhd = bytes.find("mdhd");
    if (elst == std::string::npos || mdhd == std::string::npos || elst + 12 > bytes.size()) return false;
    // Version 0 boxes only: 32-bit durations and times.
    if (bytes[elst + 4] != 0 || bytes[mdhd + 4] != 0) return false;
    const uint32_t timescale = bigEndian32(bytes, mdhd + 16);
    const uint32_t count = bigEndian32(bytes, elst + 8);
    // The count must match because entries are overwritten where they stand, 12 bytes each:
    // duration, media time, rate.
    if (count != entries.size() || elst + 12 + 12 * size_t(count) > bytes.size() || timescale == 0) return false;
    int64_t firstMedia = -1;
    // Empty edits store -1 as their media time, so the search passes over them to the first edit
    // that shows media.
    for (uint32_t i = 0; i < count && firstMedia < 0; ++i)
        firstMedia = int32_t(bigEndian32(bytes, elst + 16 + 12 * i));
    if (firstMedia < 0) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = elst + 12 + 12 * i;
        // With a first media time of 1024 and a time scale of 15360, 0.5 s becomes 1024 + 7680 =
        // 8704.
        const int64_t media =
            entries[i].mediaSeconds < 0 ? -1 : firstMedia + std::llround(entries[i].mediaSeconds * timescale);
        putBigEndian32(bytes, at, uint32_t(entries[i].movieDuration));
        putBigEndian32(bytes, at + 4, uint32_t(int32_t(media)));
        putBigEndian32(bytes, at + 8, 0x10000);   // rate 1
    }
    std::ofstream out(target, std::ios::binary);
    out << bytes;
    return bool(out);
}

namespace {

// The 33 bits are spread over five bytes as 3, 8, 7, 8 and 7 bits, with marker bits between them.
// One second, 90000, has 0, 5, 191 and 33 in its last four bytes.
int64_t pesTimestamp(const std::string& b, size_t at) {
    const auto u = [&](size_t i) { return int64_t(uint8_t(b[at + i])); };
    return ((u(0) >> 1) & 7) << 30 | u(1) << 22 | (u(2) >> 1) << 15 | u(3) << 7 | u(4) >> 1;
}

void putPesTimestamp(std::string& b, size_t at, int64_t t) {
    // Times wrap at 33 bits, so moving one below zero gives a very large time, not a negative one.
    t &= (int64_t(1) << 33) - 1;
    // The upper four bits of the first byte tell which kind of timestamp this is, so they are
    // kept.
    const int prefix = uint8_t(b[at]) >> 4;
    b[at] = char(prefix << 4 | ((t >> 30) & 7) << 1 | 1);
    b[at + 1] = char((t >> 22) & 0xff);
    b[at + 2] = char(((t >> 15) & 0x7f) << 1 | 1);
    b[at + 3] = char((t >> 7) & 0xff);
    b[at + 4] = char((t & 0x7f) << 1 | 1);
}

}  // namespace

namespace {

// Calls `onPes(q, pid)` for each video PES header on the first video packet
// id of the MPEG-TS or M2TS bytes `b`, `q` being where the PES starts; the
// packet starts at `q`'s stride start. False when the packets lose their sync.
template <class OnPes>
bool forEachVideoPes(const std::string& b, OnPes&& onPes) {
    // An M2TS packet is the transport packet after a 4-byte arrival time.
    const auto syncedEvery = [&](size_t size, size_t header) {
        // Looks for the sync byte 0x47 in up to four packets and requires at least one whole
        // packet.
        for (size_t at = header; at < std::min(b.size(), 4 * size); at += size)
            if (uint8_t(b[at]) != 0x47) return false;
        return b.size() >= size;
    };
    // The plain 188-byte layout is tried first, and is also what remains when neither fits.
    const bool m2ts = !syncedEvery(188, 0) && syncedEvery(192, 4);
    const size_t size = m2ts ? 192 : 188, header = m2ts ? 4 : 0;
    int videoPid = -1;
    for (size_t at = 0; at + size <= b.size(); at += size) {
        const size_t p = at + header;
        if (uint8_t(b[p]) != 0x47) return false;   // lost the packets: damage nothing by chance
        // Only a packet with the unit start flag can begin a PES.
        if (!(uint8_t(b[p + 1]) & 0x40)) continue;
        const int pid = (uint8_t(b[p + 1]) & 0x1f) << 8 | uint8_t(b[p + 2]);
        const int control = (uint8_t(b[p + 3]) >> 4) & 3;
        if (!(control & 1)) continue;
        // Skips the 4-byte packet header and, if present, the adaptation field with its length
        // byte: a length of 7 puts `q` at p + 12.
        const size_t q = p + 4 + ((control & 2) ? 1 + size_t(uint8_t(b[p + 4])) : 0);
        // Nine header bytes and two 5-byte timestamps must fit in this packet, so `onPes` may use
        // bytes up to q + 18.
        if (q + 19 > p + 188 || b[q] != 0 || b[q + 1] != 0 || b[q + 2] != 1) continue;
        const int streamId = uint8_t(b[q + 3]);
        if (streamId < 0xe0 || streamId > 0xef) continue;
        // The first video PES found settles the packet id; those on other ids are passed over.
        if (videoPid < 0) videoPid = pid;
        if (pid != videoPid) continue;
        onPes(at, q, pid);
    }
    return true;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

bool shiftVideoPesTimes(const fs::path& source, const fs::path& target, double seconds,
                        const std::vector<int>& pesIndexes) {
    std::string b = fileBytes(source);
    // PES times count a 90 kHz clock, so 0.5 s is 45000; negative seconds move the times earlier.
    const int64_t delta = std::llround(seconds * 90000);
    int pes = 0, shifted = 0;
    // The callback patches the string being walked, which works because its length and packet
    // headers stay as they are.
    const bool synced = forEachVideoPes(b, [&](size_t, size_t q, int) {
        // The counter advances for unlisted PES as well, since the numbers refer to file order.
        if (std::find(pesIndexes.begin(), pesIndexes.end(), pes++) == pesIndexes.end()) return;
        // 2 means a presentation time only, 3 a presentation time followed by a decode time.
        const int flags = uint8_t(b[q + 7]) >> 6;
        if (flags >= 2) putPesTimestamp(b, q + 9, pesTimestamp(b, q + 9) + delta);
        if (flags == 3) putPesTimestamp(b, q + 14, pesTimestamp(b, q + 14) + delta);
        ++shifted;
    });
    if (!synced) return false;
    std::ofstream out(target, std::ios::binary);
    out << b;
    // A number past the last PES, or one listed twice, makes the counts differ. The target has
    // been written by then, so a false result does not mean it is absent.
    return shifted == int(pesIndexes.size()) && bool(out);
}

std::vector<int> pesRun(int first, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(first + i);
    return out;
}

VideoPesOffsets videoPesOffsets(const fs::path& path) {
    VideoPesOffsets out;
    // If the sync is lost, the offsets gathered so far are kept. In an M2TS file an offset points
    // at the 4-byte arrival time, not at the sync byte.
    forEachVideoPes(fileBytes(path), [&](size_t at, size_t, int pid) {
        out.pid = pid;
        out.offsets.push_back(int64_t(at));
    });
    return out;
}

void expectEveryOpenFails(const fs::path& path, MediaErrorCode expected) {
    // The reader is only constructed, never read from, so its error must come from opening.
    const std::function<void()> opens[] = {
        [&] { probeMedia(path); },
        [&] { VideoReader r(path); },
        [&] { readPacketTimeIndex(path); },
        [&] { makeThumbnail(path, MediaTime::zero(), 64, 64); },
    };
    for (const auto& open : opens) {
        try {
            open();
            ADD_FAILURE() << "opened " << path.filename();
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), expected) << e.what();
            EXPECT_FALSE(e.message().empty());
            // Looks for the full path, so a message holding just the file name would pass.
            EXPECT_EQ(std::string(e.what()).find(path.string()), std::string::npos) << "no path in messages";
        }
    }
}

std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // A failing exit status discards the output already collected, so partial results never reach
    // the caller.
    if (::pclose(pipe) != 0) return {};
    return out;
}

bool runFfmpeg(const std::string& arguments) {
    // ffmpeg's result goes to a file, so the echo supplies the output that tells success from
    // failure.
    return !runCommand("ffmpeg -v error -y " + arguments + " && echo ok").empty();
}

fs::path encodeTestPattern(const ScratchDir& dir, const std::string& fileName, const std::string& encodeOptions,
                           int frames, int rate) {
    const fs::path path = dir / fileName;
    // The options go in unquoted so that the shell splits them into separate arguments; only the
    // path is quoted.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=" + std::to_string(rate) +
                                " -frames:v " + std::to_string(frames) + " " + encodeOptions + " " +
                                shellQuote(path.string()) + " && echo ok";
    if (runCommand(command).empty()) return {};
    return path;
}

fs::path writeClipWithoutCompositionOffsets(const ScratchDir& dir, int frames, const std::string& x264Options) {
    const fs::path raw = encodeTestPattern(dir, "raw.h264", "-c:v libx264 " + x264Options + " -f h264", frames, 30);
    const fs::path clip = dir / "nocts.mp4";
    if (raw.empty()) return {};
    // A raw stream has no container times, so -r before the input sets the rate; copying keeps the
    // encoded pictures unchanged.
    const std::string command = "ffmpeg -v error -y -r 30 -i " + shellQuote(raw.string()) + " -c copy " +
                                shellQuote(clip.string()) + " && echo ok";
    if (runCommand(command).empty()) return {};
    return clip;
}

fs::path writeStillClipWithTimes(const ScratchDir& dir, const fs::path& source, double atSeconds, int frames,
                                 const std::string& frameOfN) {
    const fs::path still = dir / "still.png", clip = dir / "still.mkv";
    // The first run saves one picture, the second loops it. Passthrough keeps frames with repeated
    // times from being dropped: "floor(N/13)*13" puts frames 0 to 12 at 0 and 13 to 25 at 13/30 s.
    // File names are fixed, so a second call in the same folder replaces the clip.
    const std::string command =
        "ffmpeg -v error -y -ss " + std::to_string(atSeconds) + " -i " + shellQuote(source.string()) +
        " -frames:v 1 " + shellQuote(still.string()) + " && ffmpeg -v error -y -loop 1 -framerate 30 -i " +
        shellQuote(still.string()) + " -frames:v " + std::to_string(frames) + " -vf " +
        shellQuote("setpts='(" + frameOfN + ")/30/TB'") + " -fps_mode passthrough -c:v libx264 -bf 0 -pix_fmt yuv420p " +
        shellQuote(clip.string()) + " && echo ok";
    if (runCommand(command).empty()) return {};
    return clip;
}

ProbedVideo ffprobeVideo(const fs::path& path) {
    const std::string json = runCommand("ffprobe -v quiet -print_format json -select_streams v:0 -show_streams "
                                        "-show_entries frame=best_effort_timestamp,key_frame " +
                                        shellQuote(path.string()));
    ProbedVideo video;
    if (json.empty()) return video;
    const Json j = Json::parse(json);
    const Json& stream = j.at("streams").at(0);
    video.width = stream.at("width").get<int>();
    video.height = stream.at("height").get<int>();
    const std::string tb = stream.at("time_base").get<std::string>();
    const auto slash = tb.find('/');
    // A time base of "1/15360" gives 1 and 15360, so timestamp 512 is 1/30 s.
    const int num = std::stoi(tb.substr(0, slash)), den = std::stoi(tb.substr(slash + 1));
    for (const Json& f : j.at("frames")) {
        ProbedFrame frame;
        frame.key = f.contains("key_frame") && f.at("key_frame").get<int>() != 0;
        // A frame without a timestamp still gets an entry, so positions in the list keep matching
        // the order of frames.
        frame.time = f.contains("best_effort_timestamp")
                         ? MediaTime::fromTimestamp(f.at("best_effort_timestamp").get<int64_t>(), num, den)
                         : MediaTime::invalid();
        video.frames.push_back(frame);
    }
    return video;
}

std::vector<MediaTime> ffprobeFrameTimes(const fs::path& path) {
    std::vector<MediaTime> times;
    // The loop keeps the temporary result alive through its member, so the frames stay valid until
    // it ends.
    for (const ProbedFrame& f : ffprobeVideo(path).frames) times.push_back(f.time);
    return times;
}

}  // namespace velmora::test
