#include "clip_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "every_start_check.h"
#include "media_test_support.h"
#include "platform/media/media_error.h"
#include "platform/media/video_reader.h"

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 30;
// ffmpeg's BGRA and the reader's come from the same decoded planes through
// two converters; today they agree to the bit. A mean difference per channel
// value below this still counts as the same picture, so a rounding change in
// either converter is not a reader fault; neighbouring frames of the moving
// pattern differ by 5 or more, a picture decoded without its references by
// far more.
constexpr double kSamePictureMeanDifference = 1.0;

const char* containerName(SweepContainer c) {
    switch (c) {
    case SweepContainer::mp4: return "MP4";
    case SweepContainer::mov: return "MOV";
    case SweepContainer::matroska: return "MKV";
    case SweepContainer::mpegTs: return "MPEG-TS";
    case SweepContainer::m2ts: return "M2TS";
    case SweepContainer::avi: return "AVI";
    }
    return "?";
}

const char* codecName(SweepCodec c) {
    switch (c) {
    case SweepCodec::h264: return "H.264";
    case SweepCodec::hevc: return "HEVC";
    case SweepCodec::mpeg4: return "MPEG-4 part 2";
    case SweepCodec::mpeg2: return "MPEG-2";
    }
    return "?";
}

bool isTransportStream(SweepContainer c) { return c == SweepContainer::mpegTs || c == SweepContainer::m2ts; }
bool isQuickTime(SweepContainer c) { return c == SweepContainer::mp4 || c == SweepContainer::mov; }

std::string extensionOf(SweepContainer c) {
    switch (c) {
    case SweepContainer::mp4: return ".mp4";
    case SweepContainer::mov: return ".mov";
    case SweepContainer::matroska: return ".mkv";
    case SweepContainer::mpegTs: return ".ts";
    case SweepContainer::m2ts: return ".m2ts";
    case SweepContainer::avi: return ".avi";
    }
    return {};
}

// The output option that moves every time `seconds` later.
std::string timesMovedLater(double seconds) {
    char option[64];
    std::snprintf(option, sizeof option, " -output_ts_offset %.4f", seconds);
    return option;
}

std::string containerOptions(const SweepClip& clip) {
    std::string out;
    switch (clip.container) {
    case SweepContainer::mp4: out = "-f mp4"; break;
    case SweepContainer::mov: out = "-f mov"; break;
    case SweepContainer::matroska: out = "-f matroska"; break;
    case SweepContainer::mpegTs: out = "-f mpegts"; break;
    case SweepContainer::m2ts: out = "-f mpegts -mpegts_m2ts_mode 1"; break;
    case SweepContainer::avi: out = "-f avi"; break;
    }
    // A cut end keeps the index only where it comes before the pictures.
    if (isQuickTime(clip.container) && clip.cutShare) out += " -movflags +faststart";
    if (clip.firstTimeSeconds) {
        // Without the muxer's own delay the first time is the offset itself.
        if (isTransportStream(clip.container)) out += " -muxdelay 0 -muxpreload 0";
        out += timesMovedLater(*clip.firstTimeSeconds);
    }
    return out;
}

std::string codecOptions(const SweepClip& clip) {
    const std::string gop = std::to_string(clip.gop), bf = std::to_string(clip.bFrames);
    switch (clip.codec) {
    case SweepCodec::h264:
        return "-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -bf " + bf + " -x264-params keyint=" + gop +
               ":min-keyint=" + gop + ":scenecut=0:open-gop=" + (clip.openGop ? "1" : "0");
    case SweepCodec::hevc:
        return "-c:v libx265 -preset veryfast -crf 26 -pix_fmt yuv420p -x265-params log-level=error:keyint=" + gop +
               ":min-keyint=" + gop + ":scenecut=0:bframes=" + bf + ":open-gop=" + (clip.openGop ? "1" : "0");
    case SweepCodec::mpeg4:
    case SweepCodec::mpeg2:
        return std::string("-c:v ") + (clip.codec == SweepCodec::mpeg4 ? "mpeg4" : "mpeg2video") +
               " -q:v 4 -pix_fmt yuv420p -sc_threshold 1000000000 -g " + gop + " -bf " + bf +
               (clip.openGop ? "" : " -flags +cgop");
    }
    return {};
}

// The filters and timing options of one recording.
std::string pictureOptions(const SweepClip& clip, bool mirrored) {
    std::vector<std::string> filters;
    if (mirrored) filters.push_back("hflip");
    std::string timing;
    if (clip.rate != SweepRate::constant) {
        // A run of frames left out every few dozen, and every frame moved
        // later by up to `amount` of a frame step (never past the next one).
        const uint32_t s = clip.seed;
        const int period = 25 + static_cast<int>(s % 20), gap = 2 + static_cast<int>(s % 4);
        const double amount = clip.rate == SweepRate::jitter ? 0.3 : 0.8;
        const double wobble = 1.1 + (s % 97) / 50.0;
        char setpts[160];
        std::snprintf(setpts, sizeof setpts, "setpts='PTS+%.2f*(0.5+0.5*sin(N*%.2f))/%d/TB'", amount, wobble, kRate);
        filters.push_back("select='not(between(mod(n," + std::to_string(period) + ")," + std::to_string(period / 2) +
                          "," + std::to_string(period / 2 + gap - 1) + "))'");
        filters.push_back("settb=1/90000");
        filters.push_back(setpts);
        timing = " -fps_mode passthrough";
        // Without a fine encoder time base the times are rounded to the frame grid.
        if (clip.rate == SweepRate::jitter) {
            timing += " -enc_time_base 1/30000";
            if (isQuickTime(clip.container)) timing += " -video_track_timescale 30000";
        }
    }
    std::string vf;
    for (const std::string& f : filters) vf += (vf.empty() ? "" : ",") + f;
    return (vf.empty() ? std::string() : "-vf " + shellQuote(vf)) + timing;
}

// `laterSeconds`: every time moved this far later.
void encodeRecording(const SweepClip& clip, int frames, bool mirrored, const fs::path& out, double laterSeconds = 0) {
    const std::string later = laterSeconds > 0 ? timesMovedLater(laterSeconds) : std::string();
    const std::string arguments = "-f lavfi -i testsrc2=size=" + std::to_string(clip.width) + "x" +
                                  std::to_string(clip.height) + ":rate=" + std::to_string(kRate) + " -frames:v " +
                                  std::to_string(frames) + " " + pictureOptions(clip, mirrored) + " " +
                                  codecOptions(clip) + " " + containerOptions(clip) + later + " " +
                                  shellQuote(out.string());
    if (!runFfmpeg(arguments)) throw std::runtime_error("ffmpeg failed: ffmpeg " + arguments);
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + file.filename().string());
    return bytes.str();
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.filename().string());
}

uint64_t bigEndian(const std::string& d, size_t at, int bytes) {
    if (at + static_cast<size_t>(bytes) > d.size()) throw std::runtime_error("a box runs past the file");
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(d[at + static_cast<size_t>(i)]);
    return v;
}

void putBigEndian(std::string& d, size_t at, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) d[at + static_cast<size_t>(i)] = static_cast<char>(v & 0xff);
}

std::string bigEndianBytes(uint64_t v, int bytes) {
    std::string out(static_cast<size_t>(bytes), '\0');
    putBigEndian(out, 0, v, bytes);
    return out;
}

// An MP4 box: where it begins in the file, its whole size and its type.
struct Box {
    size_t at = 0;
    size_t size = 0;
    std::string type;
};

std::vector<Box> boxesIn(const std::string& d, size_t from, size_t to) {
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        Box b{from, static_cast<size_t>(bigEndian(d, from, 4)), d.substr(from + 4, 4)};
        if (b.size == 1) b.size = static_cast<size_t>(bigEndian(d, from + 8, 8));
        else if (b.size == 0) b.size = to - from;
        if (b.size < 8 || from + b.size > to) throw std::runtime_error("a damaged " + b.type + " box");
        boxes.push_back(b);
        from += b.size;
    }
    return boxes;
}

const Box& boxOf(const std::vector<Box>& boxes, const std::string& type) {
    for (const Box& b : boxes)
        if (b.type == type) return b;
    throw std::runtime_error("no " + type + " box");
}

std::vector<Box> childrenOf(const std::string& d, const Box& parent) {
    return boxesIn(d, parent.at + 8, parent.at + parent.size);
}

// The movie box, which must follow the pictures, so that growing or
// reordering it moves no chunk.
Box indexAfterPictures(const std::string& d) {
    const std::vector<Box> top = boxesIn(d, 0, d.size());
    const Box moov = boxOf(top, "moov");
    if (moov.at < boxOf(top, "mdat").at) throw std::runtime_error("the index comes before the pictures");
    return moov;
}

// Replaces the edit list of the file's first track with `edits`, on the
// recording's frame grid from its first media time, and makes the movie as
// long as they are.
void rewriteEditList(const fs::path& file, const std::vector<SweepEdit>& edits) {
    std::string d = readBytes(file);
    const Box moov = indexAfterPictures(d);
    const std::vector<Box> inMoov = childrenOf(d, moov);
    const Box mvhd = boxOf(inMoov, "mvhd"), trak = boxOf(inMoov, "trak");
    const std::vector<Box> inTrak = childrenOf(d, trak);
    const Box tkhd = boxOf(inTrak, "tkhd"), mdia = boxOf(inTrak, "mdia");
    const Box mdhd = boxOf(childrenOf(d, mdia), "mdhd");
    const bool mvhd64 = d[mvhd.at + 8] == 1, tkhd64 = d[tkhd.at + 8] == 1, mdhd64 = d[mdhd.at + 8] == 1;
    const uint64_t movieScale = bigEndian(d, mvhd.at + (mvhd64 ? 28 : 20), 4);
    const uint64_t mediaScale = bigEndian(d, mdhd.at + (mdhd64 ? 28 : 20), 4);
    if (mediaScale % kRate != 0) throw std::runtime_error("the track's time scale is off the frame grid");

    // The first media time the muxer's own list shows (the reorder delay).
    int64_t firstMediaTime = 0;
    std::optional<Box> edts;
    for (const Box& b : inTrak)
        if (b.type == "edts") edts = b;
    if (edts) {
        const Box elst = boxOf(childrenOf(d, *edts), "elst");
        const bool v1 = d[elst.at + 8] == 1;
        const size_t count = static_cast<size_t>(bigEndian(d, elst.at + 12, 4)), entry = v1 ? 20 : 12;
        for (size_t i = 0; i < count; ++i) {
            const size_t at = elst.at + 16 + i * entry + (v1 ? 8 : 4);
            const int64_t media = v1 ? static_cast<int64_t>(bigEndian(d, at, 8))
                                     : static_cast<int32_t>(static_cast<uint32_t>(bigEndian(d, at, 4)));
            if (media >= 0) {
                firstMediaTime = media;
                break;
            }
        }
    }

    std::string list;
    uint64_t movieLength = 0;
    for (const SweepEdit& e : edits) {
        const uint64_t length = (static_cast<uint64_t>(e.frames) * movieScale + kRate / 2) / kRate;
        movieLength += length;
        const int64_t media =
            e.mediaStartFrame ? firstMediaTime + *e.mediaStartFrame * static_cast<int64_t>(mediaScale / kRate) : -1;
        list += bigEndianBytes(length, 4) + bigEndianBytes(static_cast<uint32_t>(static_cast<int32_t>(media)), 4) +
                bigEndianBytes(0x00010000, 4);
    }
    const std::string elst = bigEndianBytes(16 + list.size(), 4) + "elst" + bigEndianBytes(0, 4) +
                             bigEndianBytes(edits.size(), 4) + list;
    const std::string newEdts = bigEndianBytes(8 + elst.size(), 4) + "edts" + elst;

    // The lengths first: both boxes lie before the edit list.
    if (mvhd64) putBigEndian(d, mvhd.at + 32, movieLength, 8);
    else putBigEndian(d, mvhd.at + 24, movieLength, 4);
    if (tkhd64) putBigEndian(d, tkhd.at + 36, movieLength, 8);
    else putBigEndian(d, tkhd.at + 28, movieLength, 4);
    const size_t at = edts ? edts->at : mdia.at, replaced = edts ? edts->size : 0;
    d.replace(at, replaced, newEdts);
    const size_t grown = newEdts.size() - replaced;
    putBigEndian(d, trak.at, trak.size + grown, 4);
    putBigEndian(d, moov.at, moov.size + grown, 4);
    writeBytes(file, d);
}

// Moves the movie's metadata (where the cover picture is) before its first
// track, so that the demuxer meets the cover first.
void putMetadataFirst(const fs::path& file) {
    std::string d = readBytes(file);
    const Box moov = indexAfterPictures(d);
    const std::vector<Box> inMoov = childrenOf(d, moov);
    const Box udta = boxOf(inMoov, "udta"), trak = boxOf(inMoov, "trak");
    if (udta.at < trak.at) return;
    const std::string metadata = d.substr(udta.at, udta.size);
    d.erase(udta.at, udta.size);
    d.insert(trak.at, metadata);
    writeBytes(file, d);
}

// Moves the times (presentation and decode) of the video PES packets
// numbered in `damaged` (0 the first, in file order) `seconds` later.
void damagePesTimes(const fs::path& file, const std::vector<int>& damaged, double seconds) {
    if (!shiftVideoPesTimes(file, file, seconds, damaged))
        throw std::runtime_error("the video has fewer PES packets than damaged");
}

// For every frame ffmpeg decodes, whether it comes out without a decode
// timestamp (flushed at the end) where ffmpeg's guess at the times would take
// the decode timestamps: its presentation times have gone back more often
// than its decode times. The guess then falls back on a presentation time
// that may repeat the one before.
std::vector<bool> flushedOnDecodeTimes(const fs::path& clip) {
    const std::string listing = runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts,pkt_dts "
                                           "-of csv=p=0 " + shellQuote(clip.string()));
    std::vector<bool> flushed;
    std::optional<int64_t> lastPts, lastDts;
    int faultyPts = 0, faultyDts = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;   // a frame's side data
        const size_t comma = line.find(',');
        const std::string pts = line.substr(0, comma);
        const std::string dts = comma == std::string::npos ? std::string() : line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
        const bool hasPts = !pts.empty() && pts != "N/A", hasDts = !dts.empty() && dts != "N/A";
        if (hasDts) {
            const int64_t t = std::stoll(dts);
            faultyDts += lastDts && t <= *lastDts;
            lastDts = t;
        }
        if (hasPts) {
            const int64_t t = std::stoll(pts);
            faultyPts += lastPts && t <= *lastPts;
            lastPts = t;
        }
        flushed.push_back(!hasDts && faultyPts > faultyDts);
    }
    return flushed;
}

// Every frame ffmpeg decodes from `clip` in its output order, with ffprobe's
// times and key flags.
std::vector<ReferencePicture> decodeWithFfmpeg(const fs::path& clip, const fs::path& dir) {
    const ProbedVideo probed = ffprobeVideo(clip);
    if (probed.width <= 0 || probed.height <= 0) throw std::runtime_error("ffprobe cannot read the clip");
    const fs::path raw = dir / "pictures.bgra";
    if (!runFfmpeg("-i " + shellQuote(clip.string()) + " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgra " +
                   shellQuote(raw.string())))
        throw std::runtime_error("ffmpeg cannot decode the clip");
    const size_t frameBytes = static_cast<size_t>(probed.width) * probed.height * 4;
    const size_t bytes = fs::file_size(raw);
    if (bytes % frameBytes != 0 || bytes / frameBytes != probed.frames.size())
        throw std::runtime_error("ffmpeg decodes " + std::to_string(bytes / frameBytes) + " pictures, ffprobe lists " +
                                 std::to_string(probed.frames.size()));
    const std::vector<bool> flushed = flushedOnDecodeTimes(clip);
    if (flushed.size() != probed.frames.size()) throw std::runtime_error("ffprobe lists the frames' times twice apart");
    std::vector<ReferencePicture> pictures;
    std::ifstream in(raw, std::ios::binary);
    for (size_t i = 0; i < probed.frames.size(); ++i) {
        cv::Mat bgra(probed.height, probed.width, CV_8UC4);
        in.read(reinterpret_cast<char*>(bgra.data), static_cast<std::streamsize>(frameBytes));
        pictures.push_back({probed.frames[i].time, probed.frames[i].key, bgra, flushed[i]});
    }
    fs::remove(raw);
    return pictures;
}

// A picture the cut end damaged: ffmpeg decodes it otherwise from the whole
// file. What it shows depends on what the decoder had before the missing
// data (a key frame decoded alone for a thumbnail conceals differently), so
// only its time is checked: its reference picture is left empty.
void leaveOutDamagedPictures(std::vector<ReferencePicture>& cut, const std::vector<ReferencePicture>& whole) {
    for (size_t i = 0; i < cut.size(); ++i)
        if (i >= whole.size() || whole[i].time != cut[i].time ||
            cv::norm(whole[i].bgra, cut[i].bgra, cv::NORM_INF) != 0)
            cut[i].bgra = cv::Mat();
}

// Empty reference pictures are not compared (see leaveOutDamagedPictures).
bool samePicture(const cv::Mat& got, const cv::Mat& expected) {
    if (expected.empty()) return true;
    if (got.size() != expected.size() || got.type() != expected.type()) return false;
    const cv::Scalar mean = cv::mean(cv::abs(got - expected) + cv::abs(expected - got));
    return (mean[0] + mean[1] + mean[2]) / 3 < kSamePictureMeanDifference;
}

// The reader's rule for times: a frame without one, or one not after the
// last frame kept, is left out; but the pictures flushed out at the end
// without any time (AVI's last B-frames) follow the last one kept by the
// step before it, and one flushed out where the times are the decode
// timestamps, whose own time repeats, follows it by one tick, as its decode
// timestamp would.
std::vector<ReferencePicture> keptByTheReader(const std::vector<ReferencePicture>& frames) {
    size_t timed = frames.size();
    while (timed > 0 && !frames[timed - 1].time.isNumeric()) --timed;
    std::vector<ReferencePicture> kept;
    for (size_t i = 0; i < frames.size(); ++i) {
        ReferencePicture f = frames[i];
        if (i >= timed && kept.size() >= 2) f.time = kept.back().time + (kept.back().time - kept[kept.size() - 2].time);
        else if (f.flushedOnDecodeTimes && f.time.isNumeric() && !kept.empty() && f.time <= kept.back().time)
            f.time = kept.back().time + MediaTime(1, kept.back().time.timescale());
        if (f.time.isNumeric() && (kept.empty() || f.time > kept.back().time)) kept.push_back(f);
    }
    return kept;
}

// Further than any gap the rates leave between two pictures of one recording.
const MediaTime kClockJump(10, 1);

// A joined clip's recordings: a new one begins where ffmpeg's times go back
// or jump far forward.
std::vector<std::vector<ReferencePicture>> recordingsOf(const std::vector<ReferencePicture>& frames) {
    std::vector<std::vector<ReferencePicture>> parts(1);
    std::optional<MediaTime> last;
    for (const ReferencePicture& f : frames) {
        if (f.time.isNumeric()) {
            if (last && (f.time < *last || f.time > *last + kClockJump)) parts.emplace_back();
            last = f.time;
        }
        parts.back().push_back(f);
    }
    for (auto& part : parts) part = keptByTheReader(part);
    return parts;
}

bool reportsDamage(MediaErrorCode code) {
    return code == MediaErrorCode::invalidMedia || code == MediaErrorCode::decodeFailed;
}

struct FullRead {
    std::vector<ReferencePicture> frames;
    std::optional<std::string> error;
    std::optional<MediaErrorCode> code;   // when the error is the media layer's
};

FullRead readWhole(const fs::path& clip) {
    FullRead read;
    try {
        VideoReader reader(clip);
        while (auto f = reader.next()) read.frames.push_back({f->time, f->keyFrame, f->bgra.clone()});
    } catch (const MediaError& e) {
        read.error = e.what();
        read.code = e.code();
    } catch (const std::exception& e) {
        read.error = e.what();
    }
    return read;
}

// Where the full read differs from `expected`, frame by frame; empty when it agrees.
std::vector<std::string> frameDifferences(const std::vector<ReferencePicture>& got,
                                          const std::vector<ReferencePicture>& expected) {
    std::vector<std::string> wrong;
    for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
        if (got[i].time != expected[i].time)
            wrong.push_back("#" + std::to_string(i) + " " + got[i].time.debugText() + " for " +
                            expected[i].time.debugText());
        else if (!samePicture(got[i].bgra, expected[i].bgra))
            wrong.push_back("#" + std::to_string(i) + " at " + got[i].time.debugText() + " another picture");
    }
    return wrong;
}

// A joined clip read whole: every picture of every recording in order, the
// first on its own times, each later one moved by one amount of its own to
// continue the time line. Returns that time line (empty with `problems`
// filled where the read does not give it).
std::vector<ReferencePicture> joinedTimeLine(const std::vector<std::vector<ReferencePicture>>& recordings,
                                             const std::vector<ReferencePicture>& got,
                                             std::vector<std::string>& problems) {
    size_t total = 0;
    for (const auto& r : recordings) total += r.size();
    if (got.size() != total) {
        problems.push_back("full read: " + std::to_string(got.size()) + " frames for the " + std::to_string(total) +
                           " of the joined recordings (" + std::to_string(recordings.front().size()) +
                           " in the first)");
        return {};
    }
    std::vector<ReferencePicture> line;
    size_t i = 0;
    for (size_t part = 0; part < recordings.size(); ++part) {
        const MediaTime shift = part == 0 ? MediaTime::zero() : got[i].time - recordings[part].front().time;
        for (const ReferencePicture& f : recordings[part]) {
            ReferencePicture moved = f;
            moved.time = f.time + shift;
            // Continuing is the next picture, not one after the clock's jump.
            if (!line.empty() && (moved.time <= line.back().time ||
                                  (&f == &recordings[part].front() && moved.time > line.back().time + MediaTime(1, 1)))) {
                problems.push_back("full read: recording " + std::to_string(part + 1) +
                                   " does not continue the time line (" + moved.time.debugText() + " after " +
                                   line.back().time.debugText() + ")");
                return {};
            }
            line.push_back(moved);
            ++i;
        }
    }
    const std::vector<std::string> wrong = frameDifferences(got, line);
    if (!wrong.empty()) {
        problems.push_back("full read: " + std::to_string(wrong.size()) + " frames off the joined time line: " +
                           listed(wrong));
        return {};
    }
    return line;
}

// A joined clip refused at open: every ranged read and thumbnail must refuse too.
void checkRefusedEverywhere(const fs::path& clip, const std::vector<ReferencePicture>& firstRecording,
                            SweepResult& result) {
    const ErrorAccepted mediaError = [](const std::exception& e, size_t) {
        return dynamic_cast<const MediaError*>(&e) != nullptr;
    };
    const StartFindings found = checkEveryStart(
        clip, firstRecording, [](const cv::Mat&, const cv::Mat&) { return false; }, mediaError);
    result.starts = found.starts;
    result.thumbnails = found.thumbnails;
    result.rangedReads = found.rangedReads;
    const size_t gave = found.starts + found.thumbnails + found.rangedReads - found.acceptedErrors;
    if (gave > 0)
        result.problems.push_back("refused at open, yet " + std::to_string(gave) +
                                  " ranged reads and thumbnails gave a picture");
}

// Where each media edit after the first begins on the time line: the first
// picture at or after the time the edits before it fill.
std::vector<size_t> editStarts(const SweepClip& clip, const std::vector<ReferencePicture>& timeLine) {
    std::vector<size_t> starts;
    int before = 0;
    for (const SweepEdit& e : clip.edits) {
        if (e.mediaStartFrame && before > 0) {
            const MediaTime at(2 * before - 1, 2 * kRate);   // half a frame step early
            size_t i = 0;
            while (i < timeLine.size() && timeLine[i].time < at) ++i;
            if (i < timeLine.size()) starts.push_back(i);
        }
        before += e.frames;
    }
    return starts;
}

// Makes `clip` in `dir` (its file in `path`) and checks it.
SweepResult checkSweepClip(const SweepClip& clip, const fs::path& dir, fs::path& path) {
    SweepResult result;
    result.clip = clip.describe();
    std::vector<ReferencePicture> decoded;
    try {
        const MadeSweepClip made = makeSweepClip(clip, dir);
        path = made.file;
        decoded = decodeWithFfmpeg(made.reference.empty() ? path : made.reference, dir);
        if (!made.beforeCut.empty()) leaveOutDamagedPictures(decoded, decodeWithFfmpeg(made.beforeCut, dir));
    } catch (const std::exception& e) {
        result.problems.push_back(std::string("making the clip: ") + e.what());
        return result;
    }
    result.made = true;
    result.ffmpegFrames = decoded.size();

    const FullRead read = readWhole(path);
    result.readFrames = read.frames.size();
    ErrorAccepted errorAccepted;
    std::vector<ReferencePicture> timeLine;
    if (clip.joinedFrames > 0) {
        const auto recordings = recordingsOf(decoded);
        if (read.code && read.frames.empty()) {
            result.refused = true;
            result.refusal = *read.error;
            checkRefusedEverywhere(path, recordings.front(), result);
            return result;
        }
        timeLine = joinedTimeLine(recordings, read.frames, result.problems);
    } else {
        timeLine = keptByTheReader(decoded);
        const std::vector<std::string> wrong = frameDifferences(read.frames, timeLine);
        if (!wrong.empty())
            result.problems.push_back("full read: " + std::to_string(wrong.size()) + " frames wrong: " + listed(wrong));
    }
    // A cut end may be reported where a read meets it: from the first
    // picture the cut damaged or took (ffmpeg decodes every one before it as
    // from the whole file), never before.
    if (clip.cutShare) {
        size_t cut = 0;
        while (cut < timeLine.size() && !timeLine[cut].bgra.empty()) ++cut;
        errorAccepted = [cut](const std::exception& e, size_t expectedPicture) {
            const auto* m = dynamic_cast<const MediaError*>(&e);
            return m && reportsDamage(m->code()) && expectedPicture >= cut;
        };
    }
    const bool reportsCutEnd = clip.cutShare && read.code && reportsDamage(*read.code);
    // Saying so comes after every picture that is there: ffmpeg decoded them all.
    if (read.error && !(reportsCutEnd && read.frames.size() >= timeLine.size()))
        result.problems.push_back("full read: \"" + *read.error + "\" after " + std::to_string(read.frames.size()) +
                                  " of ffmpeg's " + std::to_string(timeLine.size()) + " frames");
    else if (!read.error && !timeLine.empty() && read.frames.size() != timeLine.size())
        result.problems.push_back("full read: " + std::to_string(read.frames.size()) + " frames for ffmpeg's " +
                                  std::to_string(timeLine.size()));
    if (timeLine.empty()) return result;

    const StartFindings found = checkEveryStart(path, timeLine, samePicture, errorAccepted, editStarts(clip, timeLine));
    result.starts = found.starts;
    result.thumbnails = found.thumbnails;
    result.rangedReads = found.rangedReads;
    result.rangedPictures = found.rangedPictures;
    result.cutErrors = found.acceptedErrors;
    if (!found.wrongStarts.empty())
        result.problems.push_back(std::to_string(found.wrongStarts.size()) + " of " + std::to_string(found.starts) +
                                  " starts wrong: " + listed(found.wrongStarts));
    if (!found.wrongThumbnails.empty())
        result.problems.push_back(std::to_string(found.wrongThumbnails.size()) + " of " +
                                  std::to_string(found.thumbnails) + " key-frame thumbnails wrong: " +
                                  listed(found.wrongThumbnails));
    if (!found.wrongRangedReads.empty())
        result.problems.push_back(std::to_string(found.wrongRangedReads.size()) + " of " +
                                  std::to_string(found.rangedReads) + " whole ranged reads wrong: " +
                                  listed(found.wrongRangedReads));
    return result;
}

// An edit list of several edits over a recording of `frames` frames, of the
// shape `shape` picks.
std::vector<SweepEdit> editListOf(int shape, int frames, const std::function<int(uint32_t)>& pick) {
    const auto span = [&](int least, int room) { return least + pick(static_cast<uint32_t>(std::max(room, 1))); };
    switch (shape) {
    case 0: {   // two media edits, the second further on
        const int a = span(20, frames / 3), b = a + span(10, frames / 3);
        return {{0, a}, {b, span(15, frames - b - 15)}};
    }
    case 1: {   // a part played, then part of it again
        const int a = span(45, frames / 2);
        const int again = pick(static_cast<uint32_t>(a - 15));
        return {{0, a}, {again, a - again}};
    }
    case 2: {   // an empty edit, then the pictures from part-way in
        const int from = pick(static_cast<uint32_t>(frames / 2));
        return {{std::nullopt, span(10, 50)}, {from, span(30, frames - from - 30)}};
    }
    case 3: {   // a media edit, an empty one, another media edit
        const int a = span(20, frames / 3), b = a + span(0, frames / 3);
        return {{0, a}, {std::nullopt, span(5, 40)}, {b, span(15, frames - b - 15)}};
    }
    default: {   // three media edits, one from each third
        std::vector<SweepEdit> edits;
        for (int third = 0; third < 3; ++third) {
            const int from = third * frames / 3 + pick(static_cast<uint32_t>(frames / 6));
            edits.push_back({from, span(10, frames / 6)});
        }
        return edits;
    }
    }
}

// The later kinds, one to a seed; each puts the clip in a container and
// codec it fits, and leaves out what it does not combine with.
void addLaterKind(SweepClip& clip, const std::function<int(uint32_t)>& pick) {
    const bool odd = clip.seed % 2 == 1;
    const auto inTransportStream = [&] {
        if (!isTransportStream(clip.container)) clip.container = odd ? SweepContainer::m2ts : SweepContainer::mpegTs;
    };
    clip.editListStartSeconds.reset();
    clip.joinedFrames = 0;
    clip.cutShare.reset();
    switch (pick(7)) {
    case 0:
        if (!isQuickTime(clip.container)) clip.container = odd ? SweepContainer::mov : SweepContainer::mp4;
        clip.frames = 150 + pick(151);
        clip.edits = editListOf(pick(5), clip.frames, pick);
        break;
    case 1:
        if (isQuickTime(clip.container)) {
            clip.firstTimeSeconds = pick(2) == 0 ? 1.5 : 100.0;
        } else {
            inTransportStream();
            // The last: 3.7 s before the 33-bit clock wraps.
            static constexpr double kFirstTimes[] = {1.4, 100.0, 95440.0};
            clip.firstTimeSeconds = kFirstTimes[pick(3)];
        }
        break;
    case 2: {
        inTransportStream();
        clip.rate = SweepRate::constant;
        const int middle = clip.frames / 3 + pick(static_cast<uint32_t>(clip.frames / 3));
        // Damage far out, on the first packet, one in the middle or two in a
        // row there; or one outlier a few seconds off.
        const int shape = pick(4);
        if (shape == 0) clip.damagedPes = {0};
        else if (shape == 2) clip.damagedPes = {middle, middle + 1};
        else clip.damagedPes = {middle};
        clip.damageSeconds = shape == 3 ? 3.0 : 1000.0;
        break;
    }
    case 3:
        inTransportStream();
        clip.joinedFrames = 30 + pick(61);
        clip.clockJumpSeconds = 100;
        break;
    case 4:
        if (clip.container != SweepContainer::matroska && clip.container != SweepContainer::mp4)
            clip.container = odd ? SweepContainer::matroska : SweepContainer::mp4;
        clip.coverFirst = true;
        break;
    case 5:
        clip.codec = SweepCodec::h264;
        clip.gop = 30;
        clip.bFrames = 1 + pick(3);
        clip.openGop = true;
        clip.frames = 30 * (2 + pick(2)) + 1 + pick(4);
        break;
    default:
        clip.codec = SweepCodec::hevc;
        if (clip.container == SweepContainer::avi) clip.container = SweepContainer::matroska;
        clip.rate = SweepRate::repeatedTimes;
        break;
    }
}

}  // namespace

std::string SweepClip::describe() const {
    std::ostringstream out;
    out << "seed " << seed << ": " << codecName(codec) << " in " << containerName(container) << ", " << width << "x"
        << height << ", " << frames << " frames, GOP " << gop << ", " << bFrames << " B-frames";
    if (bFrames > 0) out << (openGop ? ", open GOP" : ", closed GOP");
    if (rate == SweepRate::jitter) out << ", variable rate with jitter";
    if (rate == SweepRate::repeatedTimes) out << ", variable rate with repeated times";
    if (editListStartSeconds) out << ", edit list from " << *editListStartSeconds << " s";
    if (joinedFrames > 0) out << ", joined to a second recording of " << joinedFrames << " frames";
    if (cutShare) out << ", cut to " << std::lround(*cutShare * 100) << "% of its bytes";
    if (!edits.empty()) {
        out << ", edit list of";
        for (const SweepEdit& e : edits) {
            out << (&e == &edits.front() ? " " : ", ");
            if (e.mediaStartFrame) out << e.frames << " frames from frame " << *e.mediaStartFrame;
            else out << "an empty " << e.frames << " frames";
        }
    }
    if (firstTimeSeconds)
        out << (isQuickTime(container) ? ", an empty first edit of " : ", times from ") << *firstTimeSeconds << " s";
    if (!damagedPes.empty()) {
        out << ", the time of video PES packet";
        for (const int p : damagedPes) out << " #" << p;
        out << " moved " << damageSeconds << " s later";
    }
    if (clockJumpSeconds > 0) out << ", the second recording's clock jumping " << clockJumpSeconds << " s forward";
    if (coverFirst) out << ", a cover picture placed first";
    if (withoutCues) out << ", without cues";
    return out.str();
}

SweepClip sweepClipOf(uint32_t seed) {
    std::mt19937 random(seed * 2654435761u + 97u);
    const std::function<int(uint32_t)> pick = [&](uint32_t n) { return static_cast<int>(random() % n); };
    SweepClip clip;
    clip.seed = seed;
    clip.container = static_cast<SweepContainer>(seed % 6);
    clip.codec = static_cast<SweepCodec>((seed / 6) % 4);
    if (clip.container == SweepContainer::avi && clip.codec == SweepCodec::hevc) clip.codec = SweepCodec::mpeg4;
    static constexpr int kSizes[][2] = {{160, 120}, {160, 120}, {176, 144}, {320, 240}};
    const int size = pick(4);
    clip.width = kSizes[size][0];
    clip.height = kSizes[size][1];
    clip.frames = 60 + pick(61);
    static constexpr int kGops[] = {8, 12, 15, 30, 45, 60};
    clip.gop = kGops[pick(6)];
    clip.bFrames = pick(4);
    clip.openGop = clip.bFrames > 0 && pick(2) == 1;
    const int rate = pick(4);
    if (clip.container != SweepContainer::avi && rate >= 2) {
        clip.rate = rate == 2 ? SweepRate::jitter : SweepRate::repeatedTimes;
        // The MPEG-4 part 2 encoder refuses a time that repeats; the MPEG-2
        // one that too, and codes only the standard frame rates' time bases.
        if (clip.codec == SweepCodec::mpeg4) clip.rate = SweepRate::jitter;
        if (clip.codec == SweepCodec::mpeg2) clip.rate = SweepRate::constant;
    }
    if (isQuickTime(clip.container) && pick(3) == 0)
        clip.editListStartSeconds = (1 + pick(clip.frames / 2) + 0.5) / kRate;
    if (isTransportStream(clip.container) && pick(3) == 0) clip.joinedFrames = 30 + pick(61);
    if (pick(4) == 0) clip.cutShare = 0.55 + pick(36) / 100.0;
    if (seed > kLastSeedOfFirstKinds) addLaterKind(clip, pick);
    return clip;
}

// A copy of a Matroska file written through a pipe: the same blocks, no cues.
fs::path withoutCues(const fs::path& file) {
    const fs::path copy = file.parent_path() / ("piped_" + file.filename().string());
    if (runCommand("ffmpeg -v error -y -i " + shellQuote(file.string()) + " -map 0 -c copy -f matroska - > " +
                   shellQuote(copy.string()) + " && echo ok")
            .empty())
        throw std::runtime_error("cannot copy " + file.filename().string() + " without cues");
    return copy;
}

MadeSweepClip makeSweepClip(const SweepClip& clip, const fs::path& dir) {
    const std::string ext = extensionOf(clip.container);
    fs::path made = dir / ("recording" + ext);
    encodeRecording(clip, clip.frames, false, made);
    if (clip.joinedFrames > 0) {
        fs::path second = dir / ("second" + ext);
        const fs::path joined = dir / ("joined" + ext);
        encodeRecording(clip, clip.joinedFrames, true, second,
                        clip.clockJumpSeconds > 0 ? static_cast<double>(clip.frames) / kRate + clip.clockJumpSeconds
                                                  : 0);
        if (clip.withoutCues) {
            made = withoutCues(made);
            second = withoutCues(second);
        }
        if (runCommand("cat " + shellQuote(made.string()) + " " + shellQuote(second.string()) + " > " +
                       shellQuote(joined.string()) + " && echo ok")
                .empty())
            throw std::runtime_error("cannot join the recordings");
        made = joined;
    }
    if (clip.editListStartSeconds) {
        const fs::path cut = dir / ("edited" + ext);
        char start[32];
        std::snprintf(start, sizeof start, "%.4f", *clip.editListStartSeconds);
        const std::string arguments = std::string("-ss ") + start + " -i " + shellQuote(made.string()) +
                                      " -c copy " + containerOptions(clip) + " " + shellQuote(cut.string());
        if (!runFfmpeg(arguments)) throw std::runtime_error("ffmpeg failed: ffmpeg " + arguments);
        made = cut;
    }
    if (!clip.edits.empty()) rewriteEditList(made, clip.edits);
    if (!clip.damagedPes.empty()) {
        const fs::path damaged = dir / ("damaged" + ext);
        fs::copy_file(made, damaged);
        damagePesTimes(damaged, clip.damagedPes, clip.damageSeconds);
        return {damaged, {}, made};
    }
    if (clip.coverFirst) {
        // The recording with and without the cover, both muxed again the same way.
        const fs::path cover = dir / "cover.png", covered = dir / ("covered" + ext), bare = dir / ("bare" + ext);
        const std::string muxed = " -c:v:0 mjpeg -c:v:1 copy -disposition:v:0 attached_pic " + containerOptions(clip);
        const std::string arguments = "-f lavfi -i testsrc=size=96x96 -frames:v 1 " + shellQuote(cover.string()) +
                                      " && ffmpeg -v error -y -i " + shellQuote(cover.string()) + " -i " +
                                      shellQuote(made.string()) + " -map 0 -map 1" + muxed + " " +
                                      shellQuote(covered.string()) + " && ffmpeg -v error -y -i " +
                                      shellQuote(made.string()) + " -map 0 -c copy " + containerOptions(clip) + " " +
                                      shellQuote(bare.string());
        if (!runFfmpeg(arguments)) throw std::runtime_error("ffmpeg failed: ffmpeg " + arguments);
        if (isQuickTime(clip.container)) putMetadataFirst(covered);
        return {clip.withoutCues ? withoutCues(covered) : covered, {}, bare};
    }
    if (clip.withoutCues && clip.joinedFrames == 0) made = withoutCues(made);
    if (!clip.cutShare) return {made, {}, {}};
    const fs::path cut = dir / ("cut" + ext);
    writeTruncatedCopy(made, cut, static_cast<size_t>(static_cast<double>(fs::file_size(made)) * *clip.cutShare));
    return {cut, made, {}};
}

SweepResult runSweepSeed(uint32_t seed, const fs::path& keepFailedIn) { return runSweepClip(sweepClipOf(seed), keepFailedIn); }

SweepResult runSweepClip(const SweepClip& clip, const fs::path& keepFailedIn) {
    const uint32_t seed = clip.seed;
    ScratchDir dir;
    fs::path path;
    SweepResult result = checkSweepClip(clip, dir.path(), path);
    if (!result.passed() && !keepFailedIn.empty() && !path.empty() && fs::exists(path)) {
        fs::create_directories(keepFailedIn);
        fs::copy_file(path, keepFailedIn / ("seed-" + std::to_string(seed) + path.extension().string()),
                      fs::copy_options::overwrite_existing);
    }
    return result;
}

}  // namespace velmora::test
