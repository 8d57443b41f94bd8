/*
 * Checks the values that tell whether a source is still the same file with the same timing. The
 * timing digest is compared with the system's sha256sum over a text written out by hand, which
 * pins the exact line format. The file stamp is tested on real files that are linked, touched and
 * replaced, using fixed modification times so that no test has to wait for the clock. The last
 * test covers the file URLs in which a stamp keeps its path.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/digest.h"
#include "platform/file_stamp.h"
#include "tests/wholeframe/wholeframe_test_support.h"
#include "wholeframe/source/WholeFrameFileStamp.h"
#include "wholeframe/source/WholeFrameSourceFingerprint.h"

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

// sha256sum of a file, computed by the system tool rather than our digest.
std::string systemSha256(const fs::path& file) {
    // The quotes let the shell accept spaces in the path; the path itself must not contain a
    // single quote.
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::array<char, 128> buf{};
    std::string out;
    while (fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    pclose(pipe);
    // The tool prints 64 hex digits followed by the file name, so only the digits are kept.
    return out.substr(0, 64);
}

// Builds a time from its raw fields, so that tests can choose flags and epoch directly.
WholeFrameTime at(int64_t value, int32_t timescale, uint32_t flags = MediaTime::kValid, int64_t epoch = 0) {
    return WholeFrameTime::fromFields(value, timescale, flags, epoch);
}

void setModificationTime(const fs::path& p, int64_t seconds, long nanoseconds) {
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

}  // namespace

TEST(WholeFrameSourceFingerprint, TimingDigestIsTheSha256OfOneLinePerSample) {
    const ScratchDir dir;
    // Covers the awkward cases: a missing duration, a negative value, the largest 32-bit
    // timescale, an extra flag and an epoch other than 0.
    const std::vector<WholeFrameSampleTiming> samples = {
        {0, at(0, 600), at(20, 600)},
        {1, at(20, 600), std::nullopt},
        {2, at(-7, 2147483647, MediaTime::kValid | MediaTime::kHasBeenRounded, 3), at(20, 600)},
    };
    const fs::path text = dir.path() / "lines.txt";
    {
        // The inner scope closes the file before sha256sum opens it; otherwise buffered text could
        // be missing from the sum.
        std::ofstream out(text, std::ios::binary);
        // A line holds the sample index, then value, timescale, flags and epoch of its time, then
        // the same four for its duration. One word replaces all four when there is no duration.
        // The last line ends with a newline too. Changing any of this changes every digest.
        out << "0:0:600:1:0:20:600:1:0\n"
            << "1:20:600:1:0:未知\n"
            << "2:-7:2147483647:3:3:20:600:1:0\n";
    }
    EXPECT_EQ(WholeFrameSourceFingerprint::timingDigest(samples), systemSha256(text));
    EXPECT_EQ(WholeFrameSourceFingerprint::timingDigest({}), sha256Hex(""));

    // Every part of a line takes part in the digest.
    const auto base = WholeFrameSourceFingerprint::timingDigest(samples);
    auto changed = samples;
    changed[1].duration = at(20, 600);
    EXPECT_NE(WholeFrameSourceFingerprint::timingDigest(changed), base);
    changed = samples;
    // Only the rounded flag differs; the duration is still 20/600.
    changed[0].duration = at(20, 600, MediaTime::kValid | MediaTime::kHasBeenRounded);
    EXPECT_NE(WholeFrameSourceFingerprint::timingDigest(changed), base);
    changed = samples;
    // The same lines in another order must give another digest.
    std::swap(changed[0], changed[1]);
    EXPECT_NE(WholeFrameSourceFingerprint::timingDigest(changed), base);
}

TEST(WholeFrameFileStamp, IdentifiesTheRealFileThroughLinksAndDotComponents) {
    const ScratchDir dir;
    // The spaces, the '#' and the non-ASCII letters all need escaping in the URL checked below.
    const fs::path file = dir.path() / "片 段 #1.mov";
    { std::ofstream(file) << "movie bytes"; }
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink(file, dir.path() / "link.mov");
    const auto direct = WholeFrameFileStamp::current(file);
    EXPECT_EQ(WholeFrameFileStamp::current(dir.path() / "link.mov"), direct);
    EXPECT_EQ(WholeFrameFileStamp::current(dir.path() / "sub" / ".." / "片 段 #1.mov"), direct);

    EXPECT_EQ(direct.byteCount, 11);
    EXPECT_EQ(direct.canonicalURL.rfind("file:///", 0), 0u);
    EXPECT_NE(direct.canonicalURL.find("%E7%89%87%20%E6%AE%B5%20%231.mov"), std::string::npos) << direct.canonicalURL;
    // Compared with the canonical path, since the scratch folder may itself be reached through a
    // link.
    EXPECT_EQ(pathForFileUrl(direct.canonicalURL), fs::canonical(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The identifier is device and inode number, which stays with the file whatever path leads to
    // it.
    EXPECT_EQ(direct.fileIdentifier, std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
}

TEST(WholeFrameFileStamp, ChangesWhenTheFileIsTouchedOrReplaced) {
    const ScratchDir dir;
    const fs::path file = dir.path() / "clip.mp4";
    { std::ofstream(file) << "0123456789"; }
    setModificationTime(file, 1700000000, 100);
    const auto before = WholeFrameFileStamp::current(file);
    EXPECT_EQ(WholeFrameFileStamp::current(file), before);

    // A later time within the same second still changes the stamp.
    setModificationTime(file, 1700000000, 500000);
    EXPECT_NE(WholeFrameFileStamp::current(file), before);
    // Seconds and nanoseconds are joined into one count. The LL suffix keeps the product in 64
    // bits.
    EXPECT_EQ(readFileStamp(file).modificationNanoseconds, 1700000000LL * 1000000000 + 500000);

    // Another file of the same size and time put in its place.
    setModificationTime(file, 1700000000, 100);
    const fs::path other = dir.path() / "other.mp4";
    { std::ofstream(other) << "9876543210"; }
    setModificationTime(other, 1700000000, 100);
    // Both files exist until the rename, so they have different inodes. Size and modification time
    // match, which leaves the identifier to tell them apart. Deleting and recreating the file
    // could have reused the inode.
    fs::rename(other, file);
    const auto replaced = WholeFrameFileStamp::current(file);
    EXPECT_EQ(replaced.byteCount, before.byteCount);
    EXPECT_EQ(replaced.modificationSeconds, before.modificationSeconds);
    EXPECT_NE(replaced, before);
}

TEST(WholeFrameFileStamp, RefusesFoldersAndPassesOnMissingFiles) {
    const ScratchDir dir;
    const auto folder = errorOf([&] { WholeFrameFileStamp::current(dir.path()); });
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->localizedDescription(), "整画面诊断读取失败：源不是普通文件或缺少文件属性");
    // A missing file surfaces as the system's own error, not as a WholeFrameError. Catching the
    // base class also takes in filesystem_error, whose message usually names the path and would
    // fail the check below.
    try {
        WholeFrameFileStamp::current(dir.path() / "missing.mp4");
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(e.what()).find("missing.mp4"), std::string::npos);  // no path in the message
    }
}

TEST(FileUrl, PercentEncodesAndDecodesPaths) {
    // The percent sign is escaped as well, or decoding could not tell it from an escape. Slashes
    // stay, and é becomes its two UTF-8 bytes.
    EXPECT_EQ(fileUrlForPath("/a b/c%d/é.mov"), "file:///a%20b/c%25d/%C3%A9.mov");
    EXPECT_EQ(pathForFileUrl("file:///a%20b/c%25d/%C3%A9.mov"), fs::path("/a b/c%d/é.mov"));
    EXPECT_EQ(pathForFileUrl("file://localhost/x"), fs::path("/x"));
    // Refused with no value rather than an exception: another scheme, a remote host, an escape cut
    // short, and a zero byte, which would end the path early in C calls.
    EXPECT_FALSE(pathForFileUrl("http://host/x"));
    EXPECT_FALSE(pathForFileUrl("file://server/x"));
    EXPECT_FALSE(pathForFileUrl("file:///bad%2"));
    EXPECT_FALSE(pathForFileUrl("file:///nul%00byte"));
}
