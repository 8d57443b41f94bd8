#include "clip_sweep.h"

#include <cmath>
#include <cstdio>
#include <fstream>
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

void encodeRecording(const SweepClip& clip, int frames, bool mirrored, const fs::path& out) {
    const std::string arguments = "-f lavfi -i testsrc2=size=" + std::to_string(clip.width) + "x" +
                                  std::to_string(clip.height) + ":rate=" + std::to_string(kRate) + " -frames:v " +
                                  std::to_string(frames) + " " + pictureOptions(clip, mirrored) + " " +
                                  codecOptions(clip) + " " + containerOptions(clip) + " " + shellQuote(out.string());
    if (!runFfmpeg(arguments)) throw std::runtime_error("ffmpeg failed: ffmpeg " + arguments);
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
    std::vector<ReferencePicture> pictures;
    std::ifstream in(raw, std::ios::binary);
    for (const ProbedFrame& f : probed.frames) {
        cv::Mat bgra(probed.height, probed.width, CV_8UC4);
        in.read(reinterpret_cast<char*>(bgra.data), static_cast<std::streamsize>(frameBytes));
        pictures.push_back({f.time, f.key, bgra});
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
// step before it.
std::vector<ReferencePicture> keptByTheReader(const std::vector<ReferencePicture>& frames) {
    size_t timed = frames.size();
    while (timed > 0 && !frames[timed - 1].time.isNumeric()) --timed;
    std::vector<ReferencePicture> kept;
    for (size_t i = 0; i < frames.size(); ++i) {
        ReferencePicture f = frames[i];
        if (i >= timed && kept.size() >= 2) f.time = kept.back().time + (kept.back().time - kept[kept.size() - 2].time);
        if (f.time.isNumeric() && (kept.empty() || f.time > kept.back().time)) kept.push_back(f);
    }
    return kept;
}

// A joined clip's recordings: a new one begins where ffmpeg's times go back.
std::vector<std::vector<ReferencePicture>> recordingsOf(const std::vector<ReferencePicture>& frames) {
    std::vector<std::vector<ReferencePicture>> parts(1);
    std::optional<MediaTime> last;
    for (const ReferencePicture& f : frames) {
        if (f.time.isNumeric()) {
            if (last && f.time < *last) parts.emplace_back();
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
            if (!line.empty() && moved.time <= line.back().time) {
                problems.push_back("full read: recording " + std::to_string(part + 1) +
                                   " does not continue the time line");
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
    const ErrorAccepted mediaError = [](const std::exception& e) {
        return dynamic_cast<const MediaError*>(&e) != nullptr;
    };
    const StartFindings found = checkEveryStart(
        clip, firstRecording, [](const cv::Mat&, const cv::Mat&) { return false; }, mediaError);
    result.starts = found.starts;
    result.thumbnails = found.thumbnails;
    const size_t gave = found.starts + found.thumbnails - found.acceptedErrors;
    if (gave > 0)
        result.problems.push_back("refused at open, yet " + std::to_string(gave) +
                                  " ranged reads and thumbnails gave a picture");
}

// Makes `clip` in `dir` (its file in `path`) and checks it.
SweepResult checkSweepClip(const SweepClip& clip, const fs::path& dir, fs::path& path) {
    SweepResult result;
    result.clip = clip.describe();
    std::vector<ReferencePicture> decoded;
    try {
        const MadeSweepClip made = makeSweepClip(clip, dir);
        path = made.file;
        decoded = decodeWithFfmpeg(path, dir);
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
    // A cut end may be reported where a read meets it.
    if (clip.cutShare)
        errorAccepted = [](const std::exception& e) {
            const auto* m = dynamic_cast<const MediaError*>(&e);
            return m && reportsDamage(m->code());
        };
    const bool reportsCutEnd = clip.cutShare && read.code && reportsDamage(*read.code);
    // Saying so comes after every picture that is there: ffmpeg decoded them all.
    if (read.error && !(reportsCutEnd && read.frames.size() >= timeLine.size()))
        result.problems.push_back("full read: \"" + *read.error + "\" after " + std::to_string(read.frames.size()) +
                                  " of ffmpeg's " + std::to_string(timeLine.size()) + " frames");
    else if (!read.error && !timeLine.empty() && read.frames.size() != timeLine.size())
        result.problems.push_back("full read: " + std::to_string(read.frames.size()) + " frames for ffmpeg's " +
                                  std::to_string(timeLine.size()));
    if (timeLine.empty()) return result;

    const StartFindings found = checkEveryStart(path, timeLine, samePicture, errorAccepted);
    result.starts = found.starts;
    result.thumbnails = found.thumbnails;
    if (!found.wrongStarts.empty())
        result.problems.push_back(std::to_string(found.wrongStarts.size()) + " of " + std::to_string(found.starts) +
                                  " starts wrong: " + listed(found.wrongStarts));
    if (!found.wrongThumbnails.empty())
        result.problems.push_back(std::to_string(found.wrongThumbnails.size()) + " of " +
                                  std::to_string(found.thumbnails) + " key-frame thumbnails wrong: " +
                                  listed(found.wrongThumbnails));
    return result;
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
    return out.str();
}

SweepClip sweepClipOf(uint32_t seed) {
    std::mt19937 random(seed * 2654435761u + 97u);
    auto pick = [&](uint32_t n) { return static_cast<int>(random() % n); };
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
    return clip;
}

MadeSweepClip makeSweepClip(const SweepClip& clip, const fs::path& dir) {
    const std::string ext = extensionOf(clip.container);
    fs::path made = dir / ("recording" + ext);
    encodeRecording(clip, clip.frames, false, made);
    if (clip.joinedFrames > 0) {
        const fs::path second = dir / ("second" + ext), joined = dir / ("joined" + ext);
        encodeRecording(clip, clip.joinedFrames, true, second);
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
    if (!clip.cutShare) return {made, {}};
    const fs::path cut = dir / ("cut" + ext);
    writeTruncatedCopy(made, cut, static_cast<size_t>(static_cast<double>(fs::file_size(made)) * *clip.cutShare));
    return {cut, made};
}

SweepResult runSweepSeed(uint32_t seed, const fs::path& keepFailedIn) {
    ScratchDir dir;
    fs::path path;
    SweepResult result = checkSweepClip(sweepClipOf(seed), dir.path(), path);
    if (!result.passed() && !keepFailedIn.empty() && !path.empty() && fs::exists(path)) {
        fs::create_directories(keepFailedIn);
        fs::copy_file(path, keepFailedIn / ("seed-" + std::to_string(seed) + path.extension().string()),
                      fs::copy_options::overwrite_existing);
    }
    return result;
}

}  // namespace velmora::test
