// The application links libvelmoratrack at start: it runs with the library
// beside it (or in ../lib) and refuses to start without it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "tests/support/common/wait_bound.h"

#include <signal.h>
#include <sys/stat.h>

namespace {

struct RunResult {
    int exitCode;
    QString output;
};

QProcessEnvironment appEnvironment(const QString& dataHome, const QString& configHome, const QString& tempFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!dataHome.isEmpty()) env.insert("XDG_DATA_HOME", dataHome);
    if (!configHome.isEmpty()) env.insert("XDG_CONFIG_HOME", configHome);
    if (!tempFolder.isEmpty()) {
        // Qt's runtime folder would go there too without one of its own.
        env.insert("TMPDIR", tempFolder);
        env.insert("XDG_RUNTIME_DIR", tempFolder + "-runtime");
        QDir().mkpath(tempFolder + "-runtime");
        QFile::setPermissions(tempFolder + "-runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELMORA_QUIT_AFTER_MS", "200");
    env.remove("LD_LIBRARY_PATH");
    return env;
}

RunResult runApp(const QString& exe, const QString& dataHome = {}, const QString& configHome = {},
                 const QString& tempFolder = {}) {
    QProcess p;
    p.setProcessEnvironment(appEnvironment(dataHome, configHome, tempFolder));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, {});
    EXPECT_TRUE(p.waitForFinished(velmora::test::stretchedMs(30000)));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

// The configuration and data folders of a start under `root`, the further
// `folders`, and a FIFO under the application's own settings file's name,
// whose path it returns.
QString settingsFifoUnder(const QDir& root, const QStringList& folders) {
    for (const QString& folder : QStringList{"config/Velmora", "data"} + folders) EXPECT_TRUE(root.mkpath(folder));
    const QString fifo = root.filePath("config/Velmora/Velmora.conf");
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    return fifo;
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

// A scratch file that a killed export left behind, listed in the journal of
// a process that has ended, is removed when the application starts; a file
// that merely looks like one stays, and a FIFO under a journal's name
// neither holds up the start nor is touched.
TEST(ApplicationStart, RemovesTheScratchFilesAKilledExportLeft) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("data/Velmora/Velmora/scratch-journal"));
    const QString left = root.filePath(".clip.export-0123456789abcdef.mp4");
    const QString lookalike = root.filePath(".clip.export-fedcba9876543210.mp4");
    for (const QString& name : {left, lookalike}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(left).constData(), &st), 0);
    QFile journal(root.filePath("data/Velmora/Velmora/scratch-journal/scratch-1-1.journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(QStringLiteral("+ 1 %1 %2 %3\n")
                      .arg(st.st_dev)
                      .arg(st.st_ino)
                      .arg(QString::fromLatin1(QFile::encodeName(left).toHex()))
                      .toLatin1());
    journal.close();
    const QString fifo = root.filePath("data/Velmora/Velmora/scratch-journal/scratch-2-2.journal");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    RunResult run = runApp(VELMORA_APP_PATH, root.filePath("data"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(lookalike));
    EXPECT_FALSE(journal.exists());
    EXPECT_TRUE(QFile::exists(fifo));
}

// The settings are read at start: a FIFO under the settings file's name
// neither holds the start up nor is touched (the run keeps its settings
// apart), and a stored value far larger than any the application writes is
// left unparsed, with the defaults in its place.
TEST(ApplicationStart, StartsWithTheDefaultsOverAnOddSettingsFile) {
    const struct {
        const char* what;
        bool fifo;
    } cases[] = {{"a FIFO", true}, {"5 MB of brackets under the shortcut key", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir root(dir.path());
        ASSERT_TRUE(root.mkpath("config/Velmora"));
        ASSERT_TRUE(root.mkpath("data"));
        const QString file = root.filePath("config/Velmora/Velmora.conf");
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else {
            QSettings stored(file, QSettings::IniFormat);
            stored.setValue(QString::fromUtf8("Quenvar.快捷键.v1"), QByteArray(5 * 1024 * 1024, '['));
            stored.sync();
            ASSERT_EQ(stored.status(), QSettings::NoError);
        }
        RunResult run = runApp(VELMORA_APP_PATH, root.filePath("data"), root.filePath("config"));
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.fifo);
    }
}

// A folder under the organization's settings name (which Qt reads too, and
// passes over) beside a valid settings file: the run reads and writes its
// own file as usual, and nothing goes to a temporary folder.
TEST(ApplicationStart, KeepsItsSettingsBesideAFolderUnderTheOrganizationsName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("config/Velmora.conf"));
    ASSERT_TRUE(root.mkpath("data"));
    ASSERT_TRUE(root.mkpath("tmp"));
    const QString file = root.filePath("config/Velmora/Velmora.conf");
    {
        QSettings stored(file, QSettings::IniFormat);
        stored.setValue("Velmora.appearance.v1", "dark");
        stored.sync();
        ASSERT_EQ(stored.status(), QSettings::NoError);
    }
    RunResult run = runApp(VELMORA_APP_PATH, root.filePath("data"), root.filePath("config"), root.filePath("tmp"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The start records its update check in the settings it keeps.
    QSettings stored(file, QSettings::IniFormat);
    EXPECT_EQ(stored.value("Velmora.appearance.v1").toString(), "dark");
    EXPECT_TRUE(stored.contains("direct.update.lastAutomaticCheck")) << run.output.toStdString();
    EXPECT_TRUE(QDir(root.filePath("config/Velmora.conf")).exists());
}

// A run that keeps its settings apart (a FIFO under the settings file's
// name) and is killed leaves its folder in the temporary folder; the next
// start removes it, and its own on the way out.
TEST(ApplicationStart, TheNextStartRemovesTheSettingsFolderOfAKilledRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    settingsFifoUnder(root, {"tmp"});
    const QDir temp(root.filePath("tmp"));
    const auto entries = [&] { return temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };

    QProcess killed;
    QProcessEnvironment env = appEnvironment(root.filePath("data"), root.filePath("config"), root.filePath("tmp"));
    env.insert("VELMORA_QUIT_AFTER_MS", "600000");
    killed.setProcessEnvironment(env);
    killed.setProcessChannelMode(QProcess::MergedChannels);
    killed.start(VELMORA_APP_PATH, {});
    ASSERT_TRUE(killed.waitForStarted(velmora::test::stretchedMs(30000)));
    // The run has set its settings apart once its folder is there.
    for (const velmora::test::WaitDeadline bound{std::chrono::seconds(60)};
         !bound.passed() && entries().isEmpty() && killed.state() == QProcess::Running;)
        killed.waitForFinished(20);
    ASSERT_FALSE(entries().isEmpty()) << killed.readAll().toStdString();
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(velmora::test::stretchedMs(30000)));
    ASSERT_FALSE(entries().isEmpty()) << "a killed run removes nothing";

    RunResult next = runApp(VELMORA_APP_PATH, root.filePath("data"), root.filePath("config"), root.filePath("tmp"));
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    EXPECT_EQ(entries(), QStringList()) << next.output.toStdString();
}

// With a FIFO under the settings file's name, the run's settings folder goes
// where one can be made: not the temporary folder when that takes none or
// TMPDIR names a missing one (whose empty path once put the folder at "/"),
// but the user's own runtime folder; and where no place takes one, the run
// still starts, with no settings, and never waits on the FIFO.
TEST(ApplicationStart, ASettingsFifoNeverHoldsTheStartWhereverItsRunFolderCanGo) {
    const struct {
        const char* what;
        const char* temp;        // TMPDIR; "" for a missing folder
        bool runtimeTakesIt;     // else every other place is one that takes nothing
    } cases[] = {
        {"a temporary folder that takes nothing", "/proc", true},
        {"TMPDIR naming a missing folder", "", true},
        {"no place takes a folder", "/proc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir root(dir.path());
        const QString fifo = settingsFifoUnder(root, {"runtime"});
        QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment env = appEnvironment(root.filePath("data"), root.filePath("config"), {});
        env.insert("TMPDIR", *c.temp ? QString::fromLatin1(c.temp) : root.filePath("missing"));
        const QString elsewhere = c.runtimeTakesIt ? root.filePath("runtime") : QStringLiteral("/proc");
        env.insert("XDG_RUNTIME_DIR", elsewhere);
        if (!c.runtimeTakesIt) {
            env.insert("XDG_CACHE_HOME", "/proc");
            env.insert("HOME", "/proc");
        }
        if (c.runtimeTakesIt) env.insert("VELMORA_QUIT_AFTER_MS", "600000");
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(VELMORA_APP_PATH, {});
        ASSERT_TRUE(app.waitForStarted(velmora::test::stretchedMs(30000)));
        if (c.runtimeTakesIt) {
            // The run keeps its settings apart once its folder is there.
            const QDir runtime(root.filePath("runtime"));
            const auto made = [&] { return !runtime.entryList({"Velmora-settings-*"}, QDir::Dirs).isEmpty(); };
            for (const velmora::test::WaitDeadline bound{std::chrono::seconds(30)};
                 !bound.passed() && !made() && app.state() == QProcess::Running;)
                app.waitForFinished(20);
            EXPECT_TRUE(made()) << app.readAll().toStdString();
            app.terminate();
        }
        EXPECT_TRUE(app.waitForFinished(velmora::test::stretchedMs(30000))) << "the start waits on the FIFO";
        if (!c.runtimeTakesIt) {
            EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
        }
        app.kill();
        app.waitForFinished(velmora::test::stretchedMs(30000));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}
