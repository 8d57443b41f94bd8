// Import: which files count as movies, what a drop yields (local files
// only), and materials made with durations read from the files.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

#include "platform/media/media_probe.h"
#include "tests/support/common/test_support.h"
#include "ui/library/state/素材导入服务.h"

namespace velmora {
namespace {

TEST(Import, MovieFilesByExtensionInAnyCase) {
    test::ScratchDir dir;
    std::filesystem::create_directory(dir / "folder.mov");
    struct Case {
        std::filesystem::path file;
        bool video;
    } cases[] = {{"/v/a.mov", true},     {"/v/CLIP.MOV", true},  {"/v/b.Mp4", true},  {"/v/c.m4v", true},
                 {"/v/d.mkv", true},     {"/v/e.avi", true},     {"/v/notes.txt", false}, {"/v/noext", false},
                 {"/v/x.unknownext", false}, {dir / "folder.mov", false}, {"/v/photo.jpg", false},
                 {"/v/hevc_shaky.ts", true}, {"/v/single_cam.m2ts", true}, {"/v/CAM.MTS", true}, {"/v/w.WebM", true}};
    for (const auto& c : cases) EXPECT_EQ(素材导入服务::是否视频文件(c.file), c.video) << c.file;
}

// Names generated from seeds: every extension the import reads, in a random
// case, is a movie and is listed by the import dialog's filter (matched as
// a case-sensitive pattern, as a native dialog may); other extensions are
// not listed. A failing seed is printed; VELMORA_IMPORT_SEEDS=N runs N seeds.
TEST(Import, TheDialogsFilterListsEveryReadExtensionInAnyCaseOverSeeds) {
    QStringList patterns = QString::fromStdString(素材导入服务::视频文件筛选模式()).split(' ');
    std::vector<QRegularExpression> filter;
    for (const auto& p : patterns)
        filter.emplace_back(QRegularExpression::wildcardToRegularExpression(p, QRegularExpression::UnanchoredWildcardConversion));
    const auto listed = [&](const std::string& name) {
        const QString n = QString::fromStdString(name);
        for (const auto& re : filter)
            if (re.match(n).hasMatch() && re.match(n).capturedLength() == n.size()) return true;
        return false;
    };
    const char* env = std::getenv("VELMORA_IMPORT_SEEDS");
    const int seeds = env ? std::max(1, std::atoi(env)) : 40;
    const std::vector<std::string> others{"txt", "jpg", "mpg", "srt", "wav", "tsx", "m2", "movie", "mp", "qt"};
    int names = 0, wrong = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 gen(static_cast<unsigned>(seed));
        for (int i = 0; i < 50; ++i) {
            const bool read = gen() % 3 != 0;
            const auto& pool = read ? 素材导入服务::视频扩展名() : others;
            std::string ext = pool[gen() % pool.size()];
            for (char& c : ext)
                if (gen() % 2) c = char(std::toupper(static_cast<unsigned char>(c)));
            const std::string name = "clip_" + std::to_string(gen() % 1000) + (gen() % 4 ? "" : ".part") + "." + ext;
            ++names;
            const bool ok = listed(name) == read && (!read || 素材导入服务::是否视频文件("/v/" + name));
            if (!ok) {
                ++wrong;
                ADD_FAILURE() << "seed " << seed << ": " << name << (read ? " is read" : " is not read");
            }
        }
    }
    std::printf("[ figures  ] import filter: %d names from %d seeds, %d listed wrongly\n", names, seeds, wrong);
}

TEST(Import, DropTakesLocalMovieFilesInOrderAndCountsTheRestAsIgnored) {
    test::ScratchDir dir;
    const auto clip = dir / "CLIP.MOV";
    const auto text = dir / "notes.txt";
    { std::ofstream(clip) << "x"; }
    { std::ofstream(text) << "x"; }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(text.string())),
                  QUrl::fromLocalFile(QString::fromStdString(clip.string())),
                  QUrl(QStringLiteral("https://example.com/movie.mp4")),
                  QUrl(QStringLiteral("smb://server/share/movie.mov")),
                  QUrl::fromLocalFile(QString::fromStdString((dir / "b.mp4").string()))});
    const auto r = 素材导入服务::处理拖放(data);
    EXPECT_EQ(r.视频URLs, (std::vector<std::filesystem::path>{clip, dir / "b.mp4"}));
    EXPECT_EQ(r.被忽略数量, 3);

    QMimeData plain;
    plain.setText(QStringLiteral("just text"));
    EXPECT_EQ(素材导入服务::处理拖放(plain).被忽略数量, 1);
    QMimeData empty;
    const auto none = 素材导入服务::处理拖放(empty);
    EXPECT_TRUE(none.视频URLs.empty());
    EXPECT_EQ(none.被忽略数量, 0);
}

TEST(Import, MaterialsCarryNamesAndDurationsRead) {
    test::ScratchDir dir;
    const auto broken = dir / "trip.final.mov";
    { std::ofstream(broken) << "not a movie"; }
    const auto made = 素材导入服务::创建素材({test::dataFile("box.mp4"), broken, test::dataFile("box.mp4")});
    ASSERT_EQ(made.size(), 3u);
    ASSERT_TRUE(made[0].时长);
    EXPECT_NEAR(*made[0].时长, 15.2, 0.1);
    EXPECT_EQ(made[1].文件名, "trip.final.mov");
    EXPECT_EQ(made[1].显示名称, "trip.final");
    EXPECT_FALSE(made[1].时长);  // unreadable: a material without a duration
    EXPECT_NE(made[0].id, made[2].id);
    EXPECT_TRUE(素材导入服务::创建素材({}).empty());
}

// A copy cut off mid-way: the card has the length of its stored pictures
// from the start, the same the media description and tracking use.
TEST(Import, ATruncatedCopyGetsTheLengthItHolds) {
    test::ScratchDir dir;
    const auto cut = dir / "box_truncated.mp4";
    test::writeTruncatedCopy(test::dataFile("box.mp4"), cut, 300000);
    const auto made = 素材导入服务::创建素材({cut});
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(made[0].时长);
    EXPECT_LT(*made[0].时长, 4.0);
    EXPECT_EQ(made[0].时长, clipDurationSeconds(probeMedia(cut)));
}

}  // namespace
}  // namespace velmora
