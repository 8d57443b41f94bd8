/*
 * Checks a clip by reading it again from many places and comparing each result with a reference
 * list of pictures. The reference list drives everything: its times give the starts, its key flags
 * the expected thumbnails, and its indices the ranges to read whole. Each read opens the clip
 * anew, so no reader state passes from one check to the next. The helpers report a mismatch as
 * text and success as an empty string, and checkEveryStart gathers the texts and counts in one
 * StartFindings instead of stopping at the first failure.
 */
#include "every_start_check.h"

#include <optional>
#include <set>
#include <utility>

#include "platform/media/thumbnail.h"
#include "platform/media/video_reader.h"

namespace velmora::test {

namespace fs = std::filesystem;

// Size and type are compared first because cv::norm needs two arrays of the same shape. NORM_INF
// is the largest absolute difference, so 0 means that no channel of any pixel differs.
bool identicalPictures(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Scans the whole list without stopping early, so among frames with the same time the last one
// wins. An empty list also gives 0, so a caller must not index with the result then.
size_t shownAt(const std::vector<ReferencePicture>& frames, const MediaTime& t) {
    size_t shown = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].time <= t) shown = i;
    return shown;
}

std::vector<MediaTime> everyStart(const std::vector<ReferencePicture>& frames) {
    std::vector<MediaTime> starts;
    for (const ReferencePicture& p : frames) starts.push_back(p.time);
    // An exact fraction. Three frames with one key frame among them give 3 + 2 + 1 = 6 starts.
    const MediaTime ms(1, 1000);
    for (const ReferencePicture& p : frames)
        if (p.key) {
            starts.push_back(p.time - ms);
            starts.push_back(p.time + ms);
        }
    // Past the end: the last frame, not a time the full read never gives.
    if (!frames.empty()) starts.push_back(frames.back().time + MediaTime(1, 1));
    return starts;
}

std::string listed(const std::vector<std::string>& items) {
    std::string out;
    // With 13 items, twelve are written out and ", ..." stands for the last.
    for (size_t i = 0; i < items.size() && i < 12; ++i) out += (i ? ", " : "") + items[i];
    if (items.size() > 12) out += ", ...";
    return out;
}

namespace {

// The wrong outcome of one read, empty when it gave `expected`.
std::string startProblem(const fs::path& clip, const MediaTime& start, const ReferencePicture& expected,
                         const PictureMatch& same) {
    VideoReadOptions options;
    options.rangeStart = start;
    // Start and end are the same time, and only the first picture the reader gives is judged.
    options.rangeEnd = start;
    VideoReader reader(clip, options);
    std::optional<VideoFrame> f = reader.next();
    if (!f) return "no frame";
    if (f->time != expected.time) return f->time.debugText() + " for " + expected.time.debugText();
    if (!same(f->bgra, expected.bgra)) return "another picture";
    return {};
}

// The key frame a thumbnail at frame `i` shows; before the first key frame
// (an edit list may hide it), the frame itself.
size_t keyFrameAtOrBefore(const std::vector<ReferencePicture>& frames, size_t i) {
    // Later key frames overwrite earlier ones: with keys at 0 and 30, frame 45 gives 30; with the
    // first key at 3, frame 2 stays 2.
    size_t key = i;
    for (size_t j = 0; j <= i; ++j)
        if (frames[j].key) key = j;
    return key;
}

// A whole ranged read: from the picture `first` of the reference to `last`
// (the end when it is the last picture).
struct WholeRange {
    size_t first = 0;
    size_t last = 0;
};

std::vector<WholeRange> wholeRanges(const std::vector<ReferencePicture>& frames, const std::vector<size_t>& crossings) {
    // A set, so that a range reached by several rules is read once, such as {0, end} when the
    // first picture is a key frame.
    std::set<std::pair<size_t, size_t>> ranges;
    // Must come before `end` is worked out: size() - 1 would wrap round on an empty list.
    if (frames.empty()) return {};
    const size_t end = frames.size() - 1;
    ranges.insert({0, end});
    ranges.insert({end, end});
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].key) ranges.insert({i, end});
    constexpr size_t kAround = 5;
    for (const size_t c : crossings) {
        // Crossing 0 has no picture before it, and one past `end` would index outside the
        // reference.
        if (c == 0 || c > end) continue;
        ranges.insert({c - 1, end});
        // Both ends are clamped: of 90 pictures, crossing 3 gives 0 to 8 and crossing 87 gives 82
        // to 89. Taking min(c, kAround) off keeps the unsigned subtraction from wrapping.
        ranges.insert({c - std::min(c, kAround), std::min(c + kAround, end)});
    }
    std::vector<WholeRange> out;
    for (const auto& [first, last] : ranges) out.push_back({first, last});
    return out;
}

// The wrong outcome of a whole ranged read, empty when every picture it gave
// is the reference's from `range.first` on, none missing or past the range.
std::string wholeRangeProblem(const fs::path& clip, const std::vector<ReferencePicture>& reference,
                              const WholeRange& range, const PictureMatch& same, const ErrorAccepted& errorAccepted,
                              size_t& acceptedErrors) {
    VideoReadOptions options;
    options.rangeStart = reference[range.first].time;
    // A range that reaches the last picture leaves rangeEnd unset, so that the read must end by
    // itself.
    if (range.last + 1 < reference.size()) options.rangeEnd = reference[range.last].time;
    // Index of the picture due next; it also tells errorAccepted how far the read had come.
    size_t expected = range.first;
    try {
        VideoReader reader(clip, options);
        while (std::optional<VideoFrame> f = reader.next()) {
            // Tested before indexing, since after the last reference picture `expected` equals
            // reference.size().
            if (expected > range.last) return "a picture at " + f->time.debugText() + " past the range";
            const ReferencePicture& want = reference[expected];
            if (f->time != want.time)
                return "#" + std::to_string(expected) + " " + f->time.debugText() + " for " + want.time.debugText();
            if (!same(f->bgra, want.bgra)) return "#" + std::to_string(expected) + " another picture";
            ++expected;
        }
    } catch (const std::exception& e) {
        // An accepted error ends the check without counting the remaining pictures as missing;
        // those before it have already been compared.
        if (errorAccepted && errorAccepted(e, expected)) {
            ++acceptedErrors;
            return {};
        }
        return std::string(e.what()) + " at #" + std::to_string(expected);
    }
    // For the range 82 to 89, a read that stops after three pictures leaves `expected` at 85 and
    // reports 3 of 8.
    if (expected <= range.last)
        return "ended after " + std::to_string(expected - range.first) + " of " +
               std::to_string(range.last + 1 - range.first) + " pictures";
    return {};
}

}  // namespace

StartFindings checkEveryStart(const fs::path& clip, const std::vector<ReferencePicture>& reference,
                              const PictureMatch& same, const ErrorAccepted& errorAccepted,
                              const std::vector<size_t>& crossings) {
    StartFindings findings;
    // Runs one read; an error it throws is either accepted or its wrong outcome.
    auto attempt = [&](size_t expectedPicture, const std::function<std::string()>& read) -> std::string {
        try {
            return read();
        } catch (const std::exception& e) {
            // An empty std::function tests false, so without a predicate every error becomes a
            // finding.
            if (errorAccepted && errorAccepted(e, expectedPicture)) {
                ++findings.acceptedErrors;
                return {};
            }
            return e.what();
        }
    };

    const std::vector<MediaTime> starts = everyStart(reference);
    findings.starts = starts.size();
    for (const MediaTime& start : starts) {
        // An empty reference gives no starts, so reference[shown] is never reached with nothing in
        // it.
        const size_t shown = shownAt(reference, start);
        const std::string problem = attempt(shown, [&] { return startProblem(clip, start, reference[shown], same); });
        if (!problem.empty()) findings.wrongStarts.push_back(start.debugText() + ": " + problem);
    }

    findings.thumbnails = reference.size();
    for (size_t i = 0; i < reference.size(); ++i) {
        // The picture expected is the key frame's, while the time asked for and the index given to
        // errorAccepted stay those of frame `i`.
        const ReferencePicture& expected = reference[keyFrameAtOrBefore(reference, i)];
        const std::string problem = attempt(i, [&] {
            const cv::Mat shown =
                makeThumbnail(clip, reference[i].time, 0, 0, {}, ThumbnailFrame::keyFrameAtOrBefore);
            return same(shown, expected.bgra) ? std::string() : std::string("another picture");
        });
        if (!problem.empty()) findings.wrongThumbnails.push_back(reference[i].time.debugText() + ": " + problem);
    }

    for (const WholeRange& range : wholeRanges(reference, crossings)) {
        ++findings.rangedReads;
        // Counted before the read, so pictures a failed read never gave are included.
        findings.rangedPictures += range.last + 1 - range.first;
        // Called without `attempt`, because it catches errors itself, where the index of the
        // picture due is known.
        const std::string problem =
            wholeRangeProblem(clip, reference, range, same, errorAccepted, findings.acceptedErrors);
        if (!problem.empty())
            findings.wrongRangedReads.push_back(reference[range.first].time.debugText() + " to " +
                                                (range.last + 1 < reference.size()
                                                     ? reference[range.last].time.debugText()
                                                     : std::string("the end")) +
                                                ": " + problem);
    }
    return findings;
}

}  // namespace velmora::test
