/*
 * Captures what the logging wrappers hand to Qt and checks each line's level, category and text.
 * The fixture swaps in its own message handler, so a test logs first and then reads back a copy of
 * the captured list. Category lookup is checked for shared instances across threads, and
 * formatting for long text and for a locale with a decimal comma. The digest that stands in for a
 * path is checked both inside a log line and alone.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using velmora::logCategory;
using velmora::privateArg;

namespace {

// Holds its own copies of the strings, since Qt lends the context and the message only for the
// duration of the handler call.
struct Captured {
    QtMsgType type;
    std::string category;
    std::string message;
};

// Routes every Qt message to a list for the lifetime of the fixture.
class Log : public testing::Test {
protected:
    // The list is static and outlives each fixture, so it is emptied before the handler goes in;
    // otherwise a test would count the lines of the one before.
    void SetUp() override {
        std::lock_guard lock(mutex_);
        captured_.clear();
        previous_ = qInstallMessageHandler(&Log::handler);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        // Filter rules apply to the whole process, so rules set by one test are dropped here
        // before the next begins.
        QLoggingCategory::setFilterRules(QString());
    }

    static std::vector<Captured> captured() {
        std::lock_guard lock(mutex_);
        return captured_;
    }

private:
    // Qt takes a plain function pointer, so the handler is static and so is the state it fills.
    // The lock is needed because Qt calls the handler on whichever thread logs.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        std::lock_guard lock(mutex_);
        captured_.push_back({type, context.category ? context.category : "", message.toStdString()});
    }

    static inline std::mutex mutex_;
    static inline std::vector<Captured> captured_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace

TEST(LogCategory, IsNamedUnderTheBundleIdentifierAndSharedAcrossThreads) {
    EXPECT_STREQ(logCategory("tracking-startup").categoryName(), "app.velmora.Velmora.tracking-startup");
    // One name is a prefix of the other, so the lookup must compare whole names.
    EXPECT_NE(&logCategory("planar-r3"), &logCategory("planar-r3-1"));

    std::vector<const QLoggingCategory*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own slot, and the slots are read after the joins, so the
        // vector needs no lock. Eight equal pointers collapse to a set of size 1.
        threads.emplace_back([&seen, i] { seen[i] = &logCategory("media-switch"); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<const QLoggingCategory*>(seen.begin(), seen.end()).size(), 1u);
    // The name comes from a temporary string at another address, so the category must be found by
    // its text and not by the pointer.
    EXPECT_EQ(seen[0], &logCategory(std::string("media-switch").c_str()));
}

TEST_F(Log, EachLevelReachesQtWithItsTypeCategoryAndFormattedText) {
    // Debug output is switched on explicitly, so that the count of four does not depend on the
    // category's default level.
    QLoggingCategory::setFilterRules("app.velmora.Velmora.levels.debug=true");
    const QLoggingCategory& category = logCategory("levels");
    velmora::logDebug(category, "frame %d of %d", 3, 10);
    velmora::logInfo(category, "%.3f s", 0.5);
    velmora::logWarning(category, "%s", "slow");
    velmora::logError(category, "code %ld", -22L);

    const std::vector<Captured> got = captured();
    ASSERT_EQ(got.size(), 4u);
    const QtMsgType types[] = {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg};
    const char* texts[] = {"frame 3 of 10", "0.500 s", "slow", "code -22"};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, types[i]) << i;
        EXPECT_EQ(got[i].category, "app.velmora.Velmora.levels") << i;
        EXPECT_EQ(got[i].message, texts[i]) << i;
    }
}

TEST_F(Log, DisabledLevelWritesNothing) {
    // Only the info level is switched off; the warning in the same category must still come
    // through.
    QLoggingCategory::setFilterRules("app.velmora.Velmora.quiet.info=false");
    velmora::logInfo(logCategory("quiet"), "hidden");
    velmora::logWarning(logCategory("quiet"), "shown");
    const std::vector<Captured> got = captured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "shown");
}

TEST_F(Log, LongMessagesAreNotCut) {
    const std::string longText(5000, 'x');
    // The closing bracket is the last character, so a cut anywhere in the 5002 characters would
    // show up in the comparison.
    velmora::logWarning(logCategory("long"), "[%s]", longText.c_str());
    const std::vector<Captured> got = captured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "[" + longText + "]");
}

TEST_F(Log, NumbersDoNotFollowTheUsersDecimalComma) {
    // Qt applies the environment's locale to the C library at start-up.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string localeDir = dir.path().toStdString();
    const std::string build = "localedef -i de_DE -f UTF-8 '" + localeDir + "/de_DE.UTF-8' >/dev/null 2>&1";
    (void)std::system(build.c_str());  // exits non-zero on mere warnings; setlocale tells
    // glibc looks for locales in LOCPATH, so setlocale can find the one just built in the
    // temporary folder.
    setenv("LOCPATH", localeDir.c_str(), 1);
    const bool haveLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    char probe[16] = {};
    // Formats with the C library directly: "1,5" proves that the comma locale was in force when
    // the line was logged. Without this check the test could pass with nothing tested.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    if (haveLocale) velmora::logInfo(logCategory("locale"), "%.2f s, %g", 1.5, 0.25);
    // The locale is put back before the skip and the assertions, because either may leave the test
    // early and the later tests share the process.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    if (!haveLocale) GTEST_SKIP() << "no decimal-comma locale can be built here";
    ASSERT_STREQ(probe, "1,5") << "the locale was not in effect";

    const std::vector<Captured> got = captured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "1.50 s, 0.25");
}

TEST_F(Log, PathWrittenThroughPrivateArgNeverAppearsInTheLine) {
    const std::string path = "/home/lin/视频/假期 2024/海边日落.mov";
    velmora::logWarning(logCategory("media-switch"), "cannot open %s: %s", privateArg(path).c_str(), "No such file");
    const std::vector<Captured> got = captured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message.find(path), std::string::npos);
    // The file name is searched for separately, since a line holding just that part would pass the
    // check for the whole path.
    EXPECT_EQ(got[0].message.find("海边日落"), std::string::npos);
    EXPECT_EQ(got[0].message, "cannot open " + privateArg(path) + ": No such file");
}

TEST(PrivateArg, IsAShortStableDigestThatNeverContainsThePath) {
    // SHA-256("abc") begins ba7816bf.
    EXPECT_EQ(privateArg("abc"), "<private:ba7816bf>");

    const std::vector<std::string> paths = {
        "/Users/someone/Movies/clip.mp4",
        "/media/外接硬盘/素材/第一天/DJI_0001.MP4",
        "relative/dir with spaces/take 3.mov",
        "concat:/tmp/a.mp4|/tmp/b.mp4",
        std::string(4096, '/') + "deep.mkv",
    };
    // The shape allows exactly eight hex digits, the first four bytes of the digest, whatever the
    // length of the path.
    const std::regex shape("<private:[0-9a-f]{8}>");
    std::set<std::string> tags;
    for (const std::string& path : paths) {
        const std::string tag = privateArg(path);
        EXPECT_TRUE(std::regex_match(tag, shape)) << tag;
        EXPECT_EQ(tag.find(path), std::string::npos);
        EXPECT_EQ(tag, privateArg(path));
        tags.insert(tag);
    }
    // Five different paths must give five tags, so that lines about different files can be told
    // apart.
    EXPECT_EQ(tags.size(), paths.size());
}
