// The application links libvelmoratrack at start: it runs with the library
// beside it (or in ../lib) and refuses to start without it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct RunResult {
    int exitCode;
    QString output;
};

RunResult runApp(const QString& exe) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELMORA_QUIT_AFTER_MS", "200");
    env.remove("LD_LIBRARY_PATH");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, {});
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

}  // namespace

TEST(ApplicationStart, StartsWithTheLibraryInLibAndFailsWithoutIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("bin"));
    ASSERT_TRUE(root.mkpath("lib"));
    const QString exe = root.filePath("bin/velmora");
    ASSERT_TRUE(QFile::copy(VELMORA_APP_PATH, exe));
    QFile(exe).setPermissions(QFile::permissions(VELMORA_APP_PATH));

    RunResult missing = runApp(exe);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.output.contains("libvelmoratrack")) << missing.output.toStdString();

    // The loader asks for the soname, so place the library under that name.
    ASSERT_TRUE(QFile::copy(VELMORA_TRACK_LIB_PATH, root.filePath("lib/libvelmoratrack.so.0")));
    RunResult present = runApp(exe);
    EXPECT_EQ(present.exitCode, 0) << present.output.toStdString();
}
