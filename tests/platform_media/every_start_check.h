#pragma once
// The every-start check shared by the table of fixed clip kinds and the
// seeded sweep: a ranged read from every frame time (and 1 ms either side of
// every key frame) and a key-frame thumbnail at every frame time, each held
// against a reference list of pictures (the reader's own full read, or
// ffmpeg's decode of the clip); and whole ranged reads, from every key frame
// and around the places the caller names to the end (and across those
// places to a near end), every picture of which is held against the
// reference from its start on.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/core/media_time.h"

namespace velmora::test {

struct ReferencePicture {
    MediaTime time;
    bool key = false;
    cv::Mat bgra;
    // Flushed out at the end without a decode timestamp where ffmpeg's guess
    // at the times had gone over to the decode timestamps (the seeded sweep's).
    bool flushedOnDecodeTimes = false;
};

// Whether a picture the reader gave is the reference's.
using PictureMatch = std::function<bool(const cv::Mat& got, const cv::Mat& expected)>;
bool identicalPictures(const cv::Mat& a, const cv::Mat& b);

// Whether an error a read threw is an accepted outcome for the clip, given
// the reference picture the read was to give (a clip cut short may say so
// where a read meets the cut, never before it); null accepts none.
using ErrorAccepted = std::function<bool(const std::exception&, size_t expectedPicture)>;

// The frame a start at `t` shows: the last one not after it, the first for
// earlier starts.
size_t shownAt(const std::vector<ReferencePicture>& frames, const MediaTime& t);

// Every frame time, 1 ms either side of every key frame, and 1 s past the last frame.
std::vector<MediaTime> everyStart(const std::vector<ReferencePicture>& frames);

// The first dozen items, comma-separated, for a failure message.
std::string listed(const std::vector<std::string>& items);

struct StartFindings {
    size_t starts = 0;
    size_t thumbnails = 0;
    size_t rangedReads = 0;      // whole ranged reads
    size_t rangedPictures = 0;   // pictures those reads were to give
    size_t acceptedErrors = 0;
    std::vector<std::string> wrongStarts;
    std::vector<std::string> wrongThumbnails;
    std::vector<std::string> wrongRangedReads;
};

// Reads `clip` from every start of `reference`, takes the key-frame
// thumbnail at every frame time of it, and reads it whole from every key
// frame and from just before each of `crossings` (indices into `reference`
// where the pictures come from another place of the file, such as a later
// edit of an edit list, which may go back over what was shown), to the end
// and to a few pictures past the crossing.
StartFindings checkEveryStart(const std::filesystem::path& clip, const std::vector<ReferencePicture>& reference,
                              const PictureMatch& same, const ErrorAccepted& errorAccepted = {},
                              const std::vector<size_t>& crossings = {});

}  // namespace velmora::test
