#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "media_test_support.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "every_start_check.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A socket file bound at `path`, for as long as it lives.
class BoundSocket {
public:
    explicit BoundSocket(const fs::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        if (fd_ < 0 || name.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// Nothing but a regular file is a source: each of these is refused at once
// with a clear reason, and a FIFO without a writer is never waited on.
TEST(SpecialFiles, AreRefusedAtOnce) {
    test::ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.mp4");
    fs::create_symlink(dir / "fifo.mp4", dir / "link_to_fifo.mp4");
    const BoundSocket socket(dir / "socket.mp4");
    ASSERT_TRUE(socket.bound());
    const fs::path cases[] = {dir / "fifo.mp4", dir / "link_to_fifo.mp4", dir / "socket.mp4", dir / "folder.mp4",
                              "/dev/null", "/dev/zero"};
    for (const fs::path& path : cases) {
        SCOPED_TRACE(path.string());
        test::expectEveryOpenFails(path, MediaErrorCode::fileNotFound);
    }
}

// The path names a movie one moment and a FIFO the next (renamed over it
// again and again). Every open either reads the movie or refuses the FIFO:
// the type is checked on the descriptor that is then read, so a FIFO put in
// place between a check and an open is never opened for a blocking read.
TEST(SpecialFiles, AFifoSwappedInWhileOpeningIsRefusedWithoutWaiting) {
    test::ScratchDir dir;
    const fs::path movie = dir / "movie.mp4";
    const fs::path fifo = dir / "fifo";
    const fs::path path = dir / "clip.mp4";
    fs::copy_file(test::dataFile("cup.mp4"), movie);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::link(movie.c_str(), path.c_str()), 0);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const fs::path staged = dir / "staged";
        while (!stop.load()) {
            for (const fs::path* next : {&fifo, &movie}) {
                if (::link(next->c_str(), staged.c_str()) == 0) ::rename(staged.c_str(), path.c_str());
            }
        }
    });

    // At least kOpens opens, and on until both outcomes were met: where the
    // path lands between swaps is up to the scheduler, so a loaded machine can
    // give a long run of one of them.
    constexpr int kOpens = 400;
    constexpr int kMostOpens = 20000;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int read = 0, refused = 0, opens = 0;
    std::vector<std::string> otherErrors;
    std::thread opener([&] {
        for (int i = 0; i < kMostOpens && (i < kOpens || read == 0 || refused == 0); ++i) {
            ++opens;
            try {
                probeMedia(path);
                ++read;
            } catch (const MediaError& e) {
                if (e.code() == MediaErrorCode::fileNotFound) ++refused;
                else otherErrors.push_back(e.what());
            }
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });

    bool inTime = false;
    {
        std::unique_lock lock(mutex);
        inTime = finished.wait_for(lock, std::chrono::seconds(120), [&] { return done; });
    }
    if (!inTime) {
        // An open waits on the FIFO: a writer coming and going lets it end.
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (done) break;
            }
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            std::this_thread::yield();
        }
    }
    opener.join();
    stop = true;
    swapper.join();

    EXPECT_TRUE(inTime) << "an open waited on the FIFO swapped in";
    EXPECT_TRUE(otherErrors.empty()) << otherErrors.size() << " opens failed otherwise, first: " << otherErrors.front();
    EXPECT_EQ(read + refused + int(otherErrors.size()), opens);
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

// A read that opens the file again (a ranged read stepping back, the scans
// of its packets) reads the file it checked at its opening, whatever is at
// the path by then: here nothing, then a FIFO.
TEST(SpecialFiles, AReadThatOpensTheFileAgainReadsTheFileItOpenedFirst) {
    test::ScratchDir dir;
    const fs::path path = dir / "clip.mp4";
    fs::copy_file(test::dataFile("box.mp4"), path);
    // A key-frame read just after box.mp4's first key frame: its picture lies a
    // reorder delay after its decode time, so the read decodes from a new opening.
    VideoReadOptions options;
    options.rangeStart = MediaTime(1, 1000);
    options.startAtKeyFrame = true;
    std::optional<VideoFrame> expected;
    {
        VideoReader reader(path, options);
        expected = reader.next();
        ASSERT_TRUE(expected);
    }
    for (const bool fifo : {false, true}) {
        VideoReader reader(path, options);
        fs::remove(path);
        if (fifo) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        std::optional<VideoFrame> got;
        EXPECT_NO_THROW(got = reader.next());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->time, expected->time);
        EXPECT_TRUE(test::identicalPictures(got->bgra, expected->bgra));
        fs::remove(path);
        fs::copy_file(test::dataFile("box.mp4"), path);
    }
}

}  // namespace
}  // namespace velmora
