// Files with awkward names keep one URL text everywhere: the source media
// service, the analysis identity and the export all write the canonical file
// URL, read it back to the same file, and work on the file itself.

#include <QUrl>

#include <gtest/gtest.h>

#include "export/Stage62正式导出引擎.h"
#include "export/导出配置.h"
#include "export/导出错误.h"
#include "export_test_support.h"
#include "media/源媒体信息服务.h"
#include "pipeline/global/全局稳定分析任务快照.h"
#include "platform/file_stamp.h"
#include "platform/qt_file_url.h"
#include "wholeframe/source/WholeFrameFileStamp.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct AwkwardName {
    const char* what;
    std::string name;
};

const std::vector<AwkwardName>& awkwardNames() {
    static const std::vector<AwkwardName> names = {
        {"brackets, hash and semicolon", "x[1]#2;3.mp4"},
        {"spaces", "a clip  with spaces .mp4"},
        {"percent signs, one that looks like an escape", "100% %41 done.mp4"},
        {"a question mark and sub-delimiters", "what?&a=1'!(x)+,$@.mp4"},
        {"a newline", "line\nbreak.mp4"},
        {"non-ASCII", "街景 素材 é.mp4"},
        {"a leading dash", "-i clip.mp4"},
        {"a 250-byte name", std::string(246, 'n') + ".mp4"},
    };
    return names;
}

class AwkwardNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new test::ScratchDir();
        clip.frames = 12;
        test::writeSquareClip(*shared / "square.mp4", clip);
    }
    static void TearDownTestSuite() { delete shared; }

    static inline test::ScratchDir* shared = nullptr;
    static inline test::SquareClip clip{};
};

TEST_F(AwkwardNames, OneUrlTextThroughTheMediaServiceTheAnalysisIdentityAndTheExport) {
    源媒体信息服务 service;
    for (const auto& [what, name] : awkwardNames()) {
        SCOPED_TRACE(what);
        test::ScratchDir dir;
        const fs::path source = dir / name;
        fs::copy_file(*shared / "square.mp4", source);
        const std::string url = fileUrlForPath(source);
        ASSERT_EQ(pathForFileUrl(url), source);

        // The source media service, however the caller spells the URL.
        const Uuid material = Uuid::generate();
        const QUrl spellings[] = {
            QUrl::fromLocalFile(QString::fromStdString(source.string())),
            QUrl(QString::fromStdString("file://LOCALHOST" + url.substr(7))),
            qurlForPath(source),
        };
        for (const QUrl& spelling : spellings) {
            const auto read = service.读取(material, spelling).get();
            ASSERT_TRUE(read.是否成功()) << spelling.toString(QUrl::FullyEncoded).toStdString();
            EXPECT_EQ(urlText(read.描述().原始URL), url);
            EXPECT_EQ(toJson(read.描述()).at("原始URL"), url);
            EXPECT_EQ(fromJson<源媒体描述>(toJson(read.描述())), read.描述());
        }
        EXPECT_EQ(service.读取(material, source).get().描述().原始URL, qurlForPath(source));

        // The analysis identity: the file stamp and the pipeline's job snapshot.
        WholeFrameSourceFingerprint fingerprint;
        fingerprint.file = WholeFrameFileStamp::current(source);
        EXPECT_EQ(fingerprint.file.canonicalURL, url);
        const auto snapshot = 全局稳定分析任务快照::创建(Uuid::generate(), Uuid::generate(), material, source,
                                                          fingerprint, 全局稳定分析范围身份::全片(Uuid::generate()),
                                                          稳定算法类型::全局稳定, "v1", 日期());
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(toJson(*snapshot).at("源URL"), url);
        EXPECT_EQ(fromJson<全局稳定分析任务快照>(toJson(*snapshot)), *snapshot);

        // The export: from the awkward source to a target with the same name
        // in another folder; its settings carry the target's canonical URL.
        const fs::path out = dir.path() / "out";
        fs::create_directory(out);
        const fs::path target = out / name;
        auto job = test::targetJob(source, target, {test::squareTracking(clip, Uuid::generate(), material)}, material);
        const std::string settings = 导出配置JSON文本(job.输出配置);
        EXPECT_NE(settings.find("\"保存URL\":" + nlohmann::json(fileUrlForPath(target)).dump()), std::string::npos)
            << settings;
        EXPECT_EQ(导出配置从JSON文本(settings).保存URL, target);

        Stage62正式导出引擎 engine;
        const auto error = test::exportErrorOf([&] { engine.导出(导出任务(job)); });
        ASSERT_FALSE(error) << 消息(*error);
        EXPECT_EQ(test::readFrames(target).size(), test::readFrames(source).size());
        // Nothing but the finished file is left beside it.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{name});
    }
}

TEST(FileUrl, StoredTextsOfEitherWriterReadBackToTheSameFile) {
    // What QUrl::fromLocalFile used to write keeps "[" and "]"; the canonical
    // text escapes them. Both name the same file, and so does a LOCALHOST host.
    const fs::path file = "/clips/x[1]#2;3.mp4";
    EXPECT_EQ(fileUrlForPath(file), "file:///clips/x%5B1%5D%232;3.mp4");
    for (const char* stored : {"file:///clips/x[1]%232;3.mp4", "file:///clips/x%5B1%5D%232;3.mp4",
                               "file://LOCALHOST/clips/x%5B1%5D%232;3.mp4", "FILE://localhost/clips/x[1]%232;3.mp4"})
        EXPECT_EQ(pathForFileUrl(stored), file) << stored;
    // A raw "#" or "?" starts a fragment or query, which names no file.
    EXPECT_FALSE(pathForFileUrl("file:///clips/x#2.mp4"));
    EXPECT_FALSE(pathForFileUrl("file:///clips/x?2.mp4"));
    EXPECT_FALSE(pathForFileUrl("file://server/clips/x.mp4"));
}

}  // namespace
}  // namespace velmora
