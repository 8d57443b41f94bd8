// Scratch files: names, identity, the order of the flushes around the
// rename, and the journal's clean-up rules. The clean-up after a killed
// export process is tested end to end with the export (tests/export).

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/scratch_file.h"
#include "tests/support/common/test_support.h"
#include "tests/support/common/kill_while_making.h"

namespace fs = std::filesystem;

// The calls that make a commit durable, in order, while a test records them:
// "fsync <device>:<inode>" and "rename <from> <to>" (names within the
// folders the calls are made in). Interposed here so the
// order is seen exactly as the system sees it.
namespace {
std::mutex gCallsMutex;
bool gRecording = false;
std::vector<std::string> gCalls;

std::string identityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "?";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}
std::string identityOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return "?";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}
}  // namespace

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard lock(gCallsMutex);
        if (gRecording) gCalls.push_back("fsync " + identityOf(fd));
    }
    return real(fd);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
    {
        std::lock_guard lock(gCallsMutex);
        if (gRecording) gCalls.push_back(std::string("rename ") + fs::path(from).filename().string() + " " +
                                         fs::path(to).filename().string());
    }
    return real(fromDir, from, toDir, to);
}


namespace velmora {
namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeThrough(const ScratchFile& f, const std::string& text) {
    ASSERT_EQ(::write(f.descriptor(), text.data(), text.size()), ssize_t(text.size()));
}

TEST(ScratchFile, IsAFreshHiddenFileBesideTheTargetWithItsExtension) {
    test::ScratchDir dir;
    std::ofstream(dir / "clip.mp4") << "the user's file";
    ScratchFile a(dir / "clip.mp4", "export");
    ScratchFile b(dir / "clip.mp4", "export");
    EXPECT_NE(a.path(), b.path());
    const std::string name = a.path().filename().string();
    EXPECT_EQ(a.path().parent_path(), dir.path());
    EXPECT_EQ(name.rfind(".clip.export-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(".clip.export-").size() + 16 + 4);
    EXPECT_EQ(a.path().extension(), ".mp4");
    EXPECT_EQ(fs::file_size(a.path()), 0u);
    EXPECT_EQ(readAll(dir / "clip.mp4"), "the user's file");

    // A name near the file system's limit is shortened between characters.
    std::string longName;
    while (longName.size() < 240) longName += "稳定";
    ScratchFile c(dir / (longName + ".mov"), "export");
    const std::string shortened = c.path().filename().string();
    EXPECT_LE(shortened.size(), 255u);
    EXPECT_EQ((shortened.size() - 1 - std::string(".export-").size() - 16 - 4) % 3, 0u) << "cut inside a character";
}

TEST(ScratchFile, CommitFlushesTheFileThenRenamesThenFlushesTheFolder) {
    test::ScratchDir dir;
    std::ofstream(dir / "out.mp4") << "old";
    ScratchFile f(dir / "out.mp4", "export");
    writeThrough(f, "new content");
    const std::string file = identityOf(f.path());
    const std::string folder = identityOf(dir.path());
    const std::string scratchName = f.path().filename().string();
    {
        std::lock_guard lock(gCallsMutex);
        gCalls.clear();
        gRecording = true;
    }
    f.commit(ScratchFile::Commit::replaceTarget);
    {
        std::lock_guard lock(gCallsMutex);
        gRecording = false;
    }
    const std::vector<std::string> expected = {"fsync " + file, "rename " + scratchName + " out.mp4", "fsync " + folder};
    EXPECT_EQ(gCalls, expected);
    EXPECT_EQ(readAll(dir / "out.mp4"), "new content");
    EXPECT_TRUE(f.committed());
    EXPECT_EQ(f.descriptor(), -1);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.mp4"});
}

// Only the file created is ever removed or moved: a name that now stands
// for something else is left as it is.
TEST(ScratchFile, NeverRemovesOrMovesANameThatNoLongerNamesItsFile) {
    test::ScratchDir dir;
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "discard");
        ScratchFile f(dir / "out.mp4", "export");
        writeThrough(f, "ours");
        const fs::path name = f.path();
        fs::remove(name);
        std::ofstream(name) << "someone else's";
        if (commit) {
            try {
                f.commit(ScratchFile::Commit::keepExisting);
                ADD_FAILURE() << "committed a replaced file";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), ENOENT);
            }
            EXPECT_FALSE(fs::exists(dir / "out.mp4"));
        }
        f.discard();
        EXPECT_EQ(readAll(name), "someone else's");
        fs::remove(name);
    }
    // Discarding the file itself removes it, once.
    ScratchFile f(dir / "out.mp4", "export");
    f.discard();
    f.discard();
    EXPECT_TRUE(dir.entries().empty());
}

// The output folder moved away while the file is written and its name taken
// by a link to another folder (holding a file of the same name): the
// scratch file is still removed from the folder it was made in, and the
// other folder is left as it was.
TEST(ScratchFile, IsRemovedFromItsOwnFolderWhenThatFolderWasMovedAndReplacedByALink) {
    for (const char* how : {"discard", "destructor"}) {
        SCOPED_TRACE(how);
        test::ScratchDir dir;
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "elsewhere");
        std::optional<ScratchFile> f(std::in_place, dir / "out" / "clip.mp4", "export");
        writeThrough(*f, "ours");
        const std::string name = f->path().filename().string();
        std::ofstream(dir / "elsewhere" / name) << "someone else's";
        fs::rename(dir / "out", dir / "moved");
        fs::create_directory_symlink(dir / "elsewhere", dir / "out");

        if (std::string(how) == "discard") f->discard();
        f.reset();
        EXPECT_TRUE(fs::is_empty(dir / "moved")) << "left " << name;
        EXPECT_EQ(readAll(dir / "elsewhere" / name), "someone else's");
        EXPECT_TRUE(fs::is_symlink(dir / "out"));
    }
}

// The output folder is moved away while the file is written, and its path
// then leads to another folder (through a link, or a new folder made
// there) holding a file under the target's name, or to nothing. The commit
// renames and flushes in the folder the file was made in, by either mode:
// the file ends there under the target's name, the commit says where, and
// whatever took the old path is left as it was.
TEST(ScratchFile, ACommitLandsInItsOwnFolderWhenThatFolderWasMoved) {
    const char* const takers[] = {"nothing", "a link to another folder", "a new folder"};
    for (const auto mode : {ScratchFile::Commit::replaceTarget, ScratchFile::Commit::keepExisting}) {
        for (const std::string taker : takers) {
            SCOPED_TRACE(taker + (mode == ScratchFile::Commit::replaceTarget ? ", replacing" : ", keeping"));
            test::ScratchDir dir;
            fs::create_directories(dir / "out");
            fs::create_directories(dir / "elsewhere");
            std::ofstream(dir / "elsewhere" / "clip.mp4") << "someone else's";
            ScratchFile f(dir / "out" / "clip.mp4", "export");
            writeThrough(f, "ours");
            fs::rename(dir / "out", dir / "moved");
            if (taker == "a link to another folder") fs::create_directory_symlink(dir / "elsewhere", dir / "out");
            if (taker == "a new folder") {
                fs::create_directories(dir / "out");
                std::ofstream(dir / "out" / "clip.mp4") << "someone else's";
            }
            const std::string file = identityOf(f.descriptorPath());
            const std::string moved = identityOf(dir / "moved");
            {
                std::lock_guard lock(gCallsMutex);
                gCalls.clear();
                gRecording = true;
            }
            const fs::path landed = f.commit(mode);
            {
                std::lock_guard lock(gCallsMutex);
                gRecording = false;
                // Keeping uses a rename that never replaces, which the recorder does not see.
                if (mode == ScratchFile::Commit::replaceTarget) {
                    const std::vector<std::string> expected = {
                        "fsync " + file, "rename " + f.path().filename().string() + " clip.mp4", "fsync " + moved};
                    EXPECT_EQ(gCalls, expected);
                } else {
                    const std::vector<std::string> expected = {"fsync " + file, "fsync " + moved};
                    EXPECT_EQ(gCalls, expected);
                }
            }
            EXPECT_TRUE(fs::equivalent(landed, dir / "moved" / "clip.mp4")) << landed;
            EXPECT_EQ(readAll(dir / "moved" / "clip.mp4"), "ours");
            std::vector<std::string> inMoved;
            for (const auto& e : fs::directory_iterator(dir / "moved")) inMoved.push_back(e.path().filename().string());
            EXPECT_EQ(inMoved, std::vector<std::string>{"clip.mp4"});
            EXPECT_EQ(readAll(dir / "elsewhere" / "clip.mp4"), "someone else's");
            EXPECT_EQ(fs::exists(dir / "out" / "clip.mp4"), taker != "nothing");
            if (taker != "nothing") {
                EXPECT_EQ(readAll(dir / "out" / "clip.mp4"), "someone else's");
            }
        }
    }
}

// A commit that must not replace anything takes the target's name only
// while it is free, else the first free numbered name beside it.
TEST(ScratchFile, AKeepingCommitNeverReplacesAndTakesTheNextFreeName) {
    test::ScratchDir dir;
    ScratchFile first(dir / "out.mp4", "export");
    writeThrough(first, "first");
    EXPECT_EQ(first.commit(ScratchFile::Commit::keepExisting), dir / "out.mp4");

    std::ofstream(dir / "out_2.mp4") << "the user's";
    ScratchFile second(dir / "out.mp4", "export");
    writeThrough(second, "second");
    EXPECT_EQ(second.commit(ScratchFile::Commit::keepExisting), dir / "out_3.mp4");
    EXPECT_EQ(second.target(), dir / "out_3.mp4");
    EXPECT_EQ(readAll(dir / "out.mp4"), "first");
    EXPECT_EQ(readAll(dir / "out_2.mp4"), "the user's");
    EXPECT_EQ(readAll(dir / "out_3.mp4"), "second");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.mp4", "out_2.mp4", "out_3.mp4"}));
}

// A target whose name takes all the bytes a name may have: once it is
// taken, the numbered name gives up the end of the stem and still lands.
TEST(ScratchFile, AKeepingCommitOntoATakenNameOfFullLengthTakesAShortenedNumberedOne) {
    test::ScratchDir dir;
    const std::string stem = std::string(248, 'a') + "长";   // 251 bytes + ".mov"
    const fs::path target = dir / (stem + ".mov");
    std::ofstream(target) << "the user's";
    ASSERT_TRUE(fs::exists(target));
    for (const char* expected : {"_2.mov", "_3.mov"}) {
        ScratchFile f(target, "export");
        writeThrough(f, expected);
        const fs::path landed = f.commit(ScratchFile::Commit::keepExisting);
        EXPECT_EQ(landed, dir / (std::string(248, 'a') + expected)) << "the cut never splits the last character";
        EXPECT_EQ(readAll(landed), expected);
    }
    EXPECT_EQ(readAll(target), "the user's");
}

TEST(ScratchFile, CreationFailuresCarryTheirErrorNumber) {
    test::ScratchDir dir;
    try {
        ScratchFile f(dir / "missing-folder" / "out.mp4", "export");
        ADD_FAILURE() << "created in a folder that does not exist";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

// A run killed at any instant while it makes scratch file after scratch
// file: whatever the kill cut short, the next start finds every file left
// listed and removes it. Each round kills the run at a later point.
TEST(ScratchFile, AKillAtAnyInstantOfTheMakingLeavesNoFileTheNextStartMisses) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::ScratchDir dir;
        const fs::path out = dir / "out";
        fs::create_directory(out);
        std::vector<std::unique_ptr<ScratchFile>> files;   // in the run
        const auto left = test::leftAfterAKillWhileMaking(dir / "journals", out, 2 + 5 * round, [&] {
            files.push_back(std::make_unique<ScratchFile>(out / "clip.mp4", "export"));
        });
        ASSERT_TRUE(left) << "the run made too few files";
        EXPECT_EQ(*left, std::vector<std::string>{});
    }
}

// Journals of ended processes are replayed: files still listed are removed
// when they are still the files created; a journal whose process still
// runs (it holds the lock) is left alone; unlisted look-alikes stay.
TEST(ScratchFile, AbandonedJournalsRemoveOnlyTheirOwnListedFiles) {
    test::ScratchDir dir;
    const fs::path journals = dir / "journals";
    fs::create_directories(journals);
    const auto hex = [](const std::string& s) {
        std::string out;
        char b[3];
        for (unsigned char c : s) {
            std::snprintf(b, sizeof b, "%02x", c);
            out += b;
        }
        return out;
    };
    const auto identity = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
    };
    const fs::path left = dir / ".a.export-0000000000000001.mp4";
    const fs::path finished = dir / ".b.export-0000000000000002.mp4";
    const fs::path replaced = dir / ".c.export-0000000000000003.mp4";
    const fs::path lookalike = dir / ".d.export-0000000000000004.mp4";
    const fs::path running = dir / ".e.export-0000000000000005.mp4";
    for (const auto& p : {left, finished, replaced, lookalike, running}) std::ofstream(p) << "x";
    {
        std::ofstream j(journals / "scratch-1-1.journal");
        j << "+ 1 " << identity(left) << " " << hex(left.string()) << "\n";
        j << "+ 2 " << identity(finished) << " " << hex(finished.string()) << "\n";
        j << "+ 3 " << identity(replaced) << " " << hex(replaced.string()) << "\n";
        j << "- 2\n";
        j << "+ 4 " << identity(lookalike);   // cut short by a crash: no newline
    }
    std::ofstream(dir / "new") << "a new file under the old name";
    fs::rename(dir / "new", replaced);
    {
        std::ofstream j(journals / "scratch-2-2.journal");
        j << "+ 1 " << identity(running) << " " << hex(running.string()) << "\n";
    }
    const int lock = ::open((journals / "scratch-2-2.journal").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    EXPECT_EQ(removeAbandonedScratchFiles(journals), 1);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(finished));
    EXPECT_EQ(readAll(replaced), "a new file under the old name");
    EXPECT_TRUE(fs::exists(lookalike));
    EXPECT_TRUE(fs::exists(running)) << "its process still runs";
    EXPECT_FALSE(fs::exists(journals / "scratch-1-1.journal"));
    EXPECT_TRUE(fs::exists(journals / "scratch-2-2.journal"));
    ::close(lock);
    EXPECT_EQ(removeAbandonedScratchFiles(journals), 1);
    EXPECT_FALSE(fs::exists(running));
}

// Hostile journals: a journal names only what this process made, so a line
// naming anything else, a journal that is not a regular file, one too large
// to be ours and one with a line this process never writes are all left
// without effect, and the clean-up never blocks on them.
TEST(ScratchFile, AbandonedJournalsNeverReachBeyondOurOwnScratchFiles) {
    test::ScratchDir dir;
    const fs::path journals = dir / "journals";
    fs::create_directories(journals / "sub");
    const auto line = [](const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        std::string hex;
        char b[3];
        for (unsigned char c : p.string()) {
            std::snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        return "+ 1 " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + hex + "\n";
    };
    const auto journal = [&](const std::string& name, const std::string& text) {
        std::ofstream(journals / name) << text;
    };

    // A user's file, named with its real identity.
    fs::create_directories(dir / "Docs");
    std::ofstream(dir / "Docs" / "thesis.odt") << "years of work";
    journal("scratch-1-1.journal", line(dir / "Docs" / "thesis.odt"));
    // A scratch name reached through a linked folder.
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / ".a.export-0000000000000001.mp4") << "x";
    fs::create_directory_symlink(dir / "real", dir / "linked");
    journal("scratch-2-2.journal", line(dir / "linked" / ".a.export-0000000000000001.mp4"));
    // A link under a scratch name, pointing at a user's file.
    fs::create_symlink(dir / "Docs" / "thesis.odt", dir / ".b.export-0000000000000002.odt");
    journal("scratch-3-3.journal", line(dir / ".b.export-0000000000000002.odt"));
    // A scratch file listed by a journal that also holds a line we never write.
    std::ofstream(dir / ".c.export-0000000000000003.mp4") << "x";
    journal("scratch-4-4.journal", line(dir / ".c.export-0000000000000003.mp4") + "rm -rf /\n");
    // A scratch file listed at the start of a journal far larger than any of ours.
    std::ofstream(dir / ".d.export-0000000000000004.mp4") << "x";
    journal("scratch-5-5.journal", line(dir / ".d.export-0000000000000004.mp4"));
    fs::resize_file(journals / "scratch-5-5.journal", 8ull << 30);   // sparse
    // A FIFO and a folder under journal names.
    ASSERT_EQ(::mkfifo((journals / "scratch-6-6.journal").c_str(), 0600), 0);
    fs::create_directory(journals / "scratch-7-7.journal");

    EXPECT_EQ(removeAbandonedScratchFiles(journals), 0);
    EXPECT_EQ(readAll(dir / "Docs" / "thesis.odt"), "years of work");
    EXPECT_TRUE(fs::exists(dir / "real" / ".a.export-0000000000000001.mp4"));
    EXPECT_TRUE(fs::is_symlink(dir / ".b.export-0000000000000002.odt"));
    EXPECT_TRUE(fs::exists(dir / ".c.export-0000000000000003.mp4"));
    EXPECT_TRUE(fs::exists(dir / ".d.export-0000000000000004.mp4"));
    // Every journal that was a regular file is gone; the rest stay untouched.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(journals)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"scratch-6-6.journal", "scratch-7-7.journal", "sub"}));

    // The same file listed plainly is ours and goes.
    journal("scratch-8-8.journal", line(dir / "real" / ".a.export-0000000000000001.mp4"));
    EXPECT_EQ(removeAbandonedScratchFiles(journals), 1);
    EXPECT_FALSE(fs::exists(dir / "real" / ".a.export-0000000000000001.mp4"));
}

}  // namespace
}  // namespace velmora
