/*
 * Feeds the media layer misleading, odd and damaged input and checks how it answers: lists renamed
 * as movies, a name with a colon in it, pictures that do not decode, and files that are missing,
 * empty or cut. The inputs are data files or are built in a ScratchDir. Where every way of opening
 * must fail alike, a table of cases goes through expectEveryOpenFails; the tests of reading call
 * VideoReader and the thumbnail functions directly and compare the MediaError code. The playlist
 * test also holds an inotify watch, because an error code alone would not show that the listed
 * file was left alone.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "media_test_support.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/packet_time_index.h"
#include "platform/media/thumbnail.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::dataFile;
using test::expectEveryOpenFails;

// The temporary stream closes at the end of the statement, so the text is in the file before a
// test opens it.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Watches a file for any open or read while it lives.
class OpenWatch {
public:
    // Non-blocking, so that touched() returns at once when nothing has happened.
    explicit OpenWatch(const fs::path& file) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watch_ = inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { ::close(fd_); }
    // Check this first: after a failed setup touched() is also false, and a test would pass
    // without having watched anything.
    bool valid() const { return fd_ >= 0 && watch_ >= 0; }
    // An empty queue makes read() return -1, so a positive size means at least one event. Reading
    // takes events off the queue, so a later call does not report them again.
    bool touched() const {
        alignas(inotify_event) char buf[4096];
        return ::read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_ = -1;
    int watch_ = -1;
};

TEST(MediaSafety, PlaylistsAndConcatListsDressedAsMoviesAreRefusedWithoutOpeningWhatTheyName) {
    test::ScratchDir dir;
    // A real clip, so a reader that followed one of the lists would find something to open.
    const auto victim = dir / "victim.mp4";
    fs::copy_file(dataFile("cup.mp4"), victim);
    struct Case {
        const char* file;
        std::string text;
    };
    const Case cases[] = {
        {"playlist.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + victim.string() + "\n#EXT-X-ENDLIST\n"},
        {"relative.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nvictim.mp4\n#EXT-X-ENDLIST\n"},
        {"concat.mp4", "ffconcat version 1.0\nfile '" + victim.string() + "'\n"},
        {"concat.mov", "ffconcat version 1.0\nfile victim.mp4\n"},
        {"list.m3u8", "#EXTM3U\n#EXTINF:10,\nfile:" + victim.string() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeText(dir / c.file, c.text);
        // Created after the copy and the list are written, and anew for each case, so an event can
        // only come from the opens below.
        OpenWatch watch(victim);
        ASSERT_TRUE(watch.valid());
        expectEveryOpenFails(dir / c.file, MediaErrorCode::unsupportedContainer);
        EXPECT_FALSE(watch.touched()) << "the named file was opened";
    }
}

TEST(MediaSafety, ANameThatLooksLikeAProtocolIsStillAFile) {
    test::ScratchDir dir;
    fs::copy_file(dataFile("cup.mp4"), dir / "concat:cup.mp4");
    EXPECT_EQ(probeMedia(dir / "concat:cup.mp4").requireVideo().codecName, "h264");
    // With no folder in front, the string itself starts with "concat:", the form of an FFmpeg
    // protocol. The working directory belongs to the whole process, so it is put back.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_NO_THROW(probeMedia("concat:cup.mp4"));
    fs::current_path(before);
}

// A clip whose video track yields no picture (1 % of its bits flipped) is
// described, and then every read of its pictures says it cannot be decoded:
// none ends as if the clip were empty.
TEST(MediaSafety, AnUnreadableVideoTrackFailsEveryReadOneWay) {
    const fs::path clip = dataFile("damaged/base_flip_56.mp4");
    ASSERT_NO_THROW(probeMedia(clip));
    // The failure line is reached only when the read returns normally; a MediaError with another
    // code fails the comparison instead.
    const auto expectDecodeFailed = [](const char* what, const std::function<void()>& read) {
        try {
            read();
            ADD_FAILURE() << what << ": no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaErrorCode::decodeFailed) << what << ": " << e.what();
        }
    };
    expectDecodeFailed("full read", [&] {
        VideoReader reader(clip);
        while (reader.next()) {
        }
    });
    expectDecodeFailed("frame times", [&] { readFrameTimings(clip); });
    // Calls next() just once: the error has to come by the first picture asked for, not after an
    // apparent end.
    expectDecodeFailed("ranged read", [&] {
        VideoReadOptions options;
        options.rangeStart = MediaTime(1, 1);
        VideoReader reader(clip, options);
        reader.next();
    });
    expectDecodeFailed("thumbnail", [&] { makeThumbnail(clip, MediaTime(1, 1), 160, 0); });
    expectDecodeFailed("key-frame thumbnail",
                       [&] { makeThumbnail(clip, MediaTime(1, 1), 160, 0, {}, ThumbnailFrame::keyFrameAtOrBefore); });
}

TEST(MediaSafety, BrokenFilesGiveClearErrors) {
    test::ScratchDir dir;
    writeText(dir / "empty.mp4", "");
    writeText(dir / "text.mp4", "this is not a movie at all, just some text\n");
    fs::create_directory(dir / "folder.mp4");
    // box_rot90.mov keeps its index at the end: cut, nothing can be read.
    {
        std::ifstream in(dataFile("box_rot90.mov"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(dir / "cut_index.mov", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    struct Case {
        const char* file;
        MediaErrorCode expected;
    };
    // An empty file counts as broken media, while readable text counts as an unknown container. A
    // folder is reported like a missing file.
    const Case cases[] = {
        {"missing.mp4", MediaErrorCode::fileNotFound},
        {"folder.mp4", MediaErrorCode::fileNotFound},
        {"empty.mp4", MediaErrorCode::invalidMedia},
        {"text.mp4", MediaErrorCode::unsupportedContainer},
        {"cut_index.mov", MediaErrorCode::invalidMedia},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        expectEveryOpenFails(dir / c.file, c.expected);
    }
}

TEST(MediaSafety, ATruncatedMp4ReadsWhatIsThereThenFailsClearly) {
    test::ScratchDir dir;
    // box.mp4 keeps its index first: a cut copy opens, and reading stops
    // where the data ends.
    std::ifstream in(dataFile("box.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto cut = dir / "cut.mp4";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));

    // Built outside the try block, so an error while opening the cut file fails the test; only
    // errors from next() are expected.
    VideoReader reader(cut);
    int64_t frames = 0;
    try {
        while (reader.next()) ++frames;
        ADD_FAILURE() << "a truncated file read to its end without an error";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaErrorCode::invalidMedia) << e.what();
    }
    // The lower bound rules out a reader that gives up before delivering the pictures ahead of the
    // cut.
    EXPECT_GT(frames, 100);
    EXPECT_LT(frames, 455);
}

}  // namespace
}  // namespace velmora
