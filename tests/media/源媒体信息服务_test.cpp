// The service against a scripted probe: file checks, the cache by file
// version, and error mapping. The real probe on shared clips is in
// 源媒体实片_test.cpp.
#include "media/源媒体信息服务.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <QTemporaryDir>

#include "platform/media/media_error.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Stands in for the real probe: counts its calls, throws on demand, and otherwise reports the
// file's true size with or without a video stream. The count tells a cached answer from a fresh
// read.
struct ScriptedProbe {
    std::atomic<int> calls{0};
    // Not atomic, unlike calls: set this and withVideo only between reads, which read() makes
    // possible by waiting for the result.
    std::optional<MediaErrorCode> failWith;
    bool withVideo = true;

    源媒体信息服务::探测函数 function() {
        // Captures this, so the probe object must outlive the service that holds the function.
        return [this](const fs::path& path) {
            ++calls;
            if (failWith) throw MediaError(*failWith, "scripted failure");
            MediaProbe p;
            p.fileSize = static_cast<int64_t>(fs::file_size(path));
            if (withVideo) {
                VideoStreamInfo v;
                v.codecName = "h264";
                v.fourCC = 0x61766331;  // avc1
                v.codedWidth = 640;
                v.codedHeight = 480;
                p.video = v;
                p.videoStreamCount = 1;
            }
            return p;
        };
    }
};

void writeFile(const fs::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(bytes, 'v');
}

class SourceMediaServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clip = fs::path(dir.path().toStdString()) / "clip.mp4";
        writeFile(clip, 100);
        url = QUrl::fromLocalFile(QString::fromStdString(clip.string()));
    }

    // Blocks until the result is there, so the probe count can be read right after it.
    源媒体读取结果 read(const Uuid& id, const QUrl& u) { return service.读取(id, u).get(); }

    QTemporaryDir dir;
    fs::path clip;
    QUrl url;
    // Must stay declared before service: members are built in this order and destroyed in reverse,
    // so the service is gone before the probe it calls.
    ScriptedProbe probe;
    源媒体信息服务 service{probe.function()};
    Uuid first = Uuid::generate();
    Uuid second = Uuid::generate();
};

}  // namespace

TEST_F(SourceMediaServiceTest, UnchangedFileForTheSameMaterialComesFromTheCache) {
    const auto a = read(first, url);
    ASSERT_TRUE(a.是否成功());
    EXPECT_EQ(a.描述().媒体ID, first);
    EXPECT_EQ(a.描述().文件大小, 100);
    EXPECT_EQ(a.描述().文件名, "clip.mp4");
    const auto b = read(first, url);
    EXPECT_EQ(b, a);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(service.缓存条目数(), 1u);
}

TEST_F(SourceMediaServiceTest, EveryNewFileVersionIsReadAgainAndReplacesTheOldEntry) {
    ASSERT_TRUE(read(first, url).是否成功());

    writeFile(clip, 200);  // new size
    auto r = read(first, url);
    ASSERT_TRUE(r.是否成功());
    EXPECT_EQ(r.描述().文件大小, 200);
    EXPECT_EQ(probe.calls, 2);

    // Same size, later modification time.
    fs::last_write_time(clip, fs::last_write_time(clip) + std::chrono::seconds(5));
    ASSERT_TRUE(read(first, url).是否成功());
    EXPECT_EQ(probe.calls, 3);

    // Replaced by another file of the same size and time: only the inode differs.
    const fs::path other = clip.parent_path() / "other.mp4";
    writeFile(other, 200);
    // Without the copied time the read would be repeated for the time stamp alone and the inode
    // would go untested.
    fs::last_write_time(other, fs::last_write_time(clip));
    // A rename puts the other file's inode under the clip's path, where writing in place would
    // keep the old one.
    fs::rename(other, clip);
    ASSERT_TRUE(read(first, url).是否成功());
    EXPECT_EQ(probe.calls, 4);

    ASSERT_TRUE(read(first, url).是否成功());
    EXPECT_EQ(probe.calls, 4);
    EXPECT_EQ(service.缓存条目数(), 1u);
}

TEST_F(SourceMediaServiceTest, TwoMaterialsSharingAFileReReadOnEverySwitch) {
    // The file has one entry, tied to the material that read it last, so each change of material
    // misses: four reads, four probes, one entry.
    for (const Uuid& id : {first, second, first, second}) {
        const auto r = read(id, url);
        ASSERT_TRUE(r.是否成功());
        EXPECT_EQ(r.描述().媒体ID, id);
    }
    EXPECT_EQ(probe.calls, 4);
    EXPECT_EQ(service.缓存条目数(), 1u);

    // Another file is another entry.
    const fs::path clip2 = clip.parent_path() / "clip2.mov";
    writeFile(clip2, 10);
    ASSERT_TRUE(read(first, QUrl::fromLocalFile(QString::fromStdString(clip2.string()))).是否成功());
    EXPECT_EQ(service.缓存条目数(), 2u);
}

TEST_F(SourceMediaServiceTest, InaccessibleSourcesFailWithoutProbing) {
    const fs::path folder = clip.parent_path() / "folder.mov";
    fs::create_directory(folder);
    // A remote address, a missing file, a folder with a video's name, a file URL on another host
    // and an empty URL: each must be refused before the probe, which would otherwise count a call.
    const QUrl cases[] = {
        QUrl("https://example.com/clip.mp4"),
        QUrl::fromLocalFile(QString::fromStdString((clip.parent_path() / "missing.mp4").string())),
        QUrl::fromLocalFile(QString::fromStdString(folder.string())),
        QUrl("file://otherhost/share/clip.mp4"),
        QUrl(),
    };
    for (const QUrl& u : cases) {
        const auto r = read(first, u);
        ASSERT_FALSE(r.是否成功()) << u.toString().toStdString();
        EXPECT_EQ(r.错误(), 源媒体信息读取错误::文件不可访问);
        EXPECT_EQ(提示文本(r.错误()), "源素材不可访问");
    }
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(service.缓存条目数(), 0u);
}

TEST_F(SourceMediaServiceTest, ProbeFailuresMapToTheReadErrors) {
    struct Case { std::optional<MediaErrorCode> code; bool video; 源媒体信息读取错误 expected; };
    const Case cases[] = {
        {std::nullopt, false, 源媒体信息读取错误::没有视频轨道},
        {MediaErrorCode::unsupportedContainer, true, 源媒体信息读取错误::没有视频轨道},
        {MediaErrorCode::invalidMedia, true, 源媒体信息读取错误::没有视频轨道},
        {MediaErrorCode::fileUnreadable, true, 源媒体信息读取错误::文件不可访问},
        {MediaErrorCode::fileNotFound, true, 源媒体信息读取错误::文件不可访问},
        {MediaErrorCode::internal, true, 源媒体信息读取错误::元数据读取失败},
        {MediaErrorCode::joinedRecordings, true, 源媒体信息读取错误::多段录像拼接},
    };
    // A good read first: a failed read of the same file must leave its entry.
    ASSERT_TRUE(read(first, url).是否成功());
    // The new size makes the cached entry stale; without it the reads below would be answered from
    // the cache and never reach the probe's failures.
    writeFile(clip, 300);
    // All cases read the same file version, so a remembered failure would show as the first case's
    // error in the fourth, which expects 文件不可访问.
    for (const auto& c : cases) {
        probe.failWith = c.code;
        probe.withVideo = c.video;
        const auto r = read(first, url);
        ASSERT_FALSE(r.是否成功());
        EXPECT_EQ(r.错误(), c.expected);
        // One fault, one text: where the media layer itself reports a source
        // it cannot reach (an analysis, a tracking run) it says what import says.
        if (c.expected == 源媒体信息读取错误::文件不可访问) {
            // c.code holds a value here, since the one case without a code expects 没有视频轨道.
            EXPECT_EQ(mediaErrorUserMessage(*c.code), 提示文本(r.错误())) << mediaErrorCodeName(*c.code);
        }
    }
    EXPECT_EQ(提示文本(源媒体信息读取错误::没有视频轨道), "素材没有视频轨道");
    EXPECT_EQ(提示文本(源媒体信息读取错误::元数据读取失败), "素材信息读取失败");
    EXPECT_EQ(提示文本(源媒体信息读取错误::多段录像拼接), "素材由多段录像拼接而成，时间中途重新开始");
    // One fault, one text: where the media layer meets a file without video
    // (an analysis, a tracking run) it says what import says.
    EXPECT_EQ(mediaErrorUserMessage(MediaErrorCode::noVideoStream), 提示文本(源媒体信息读取错误::没有视频轨道));
    // One entry remains from the successful read at the top: the failures neither added nor
    // removed any.
    EXPECT_EQ(service.缓存条目数(), 1u);
}

TEST_F(SourceMediaServiceTest, CompletionRunsOnTheServiceThreadInRequestOrder) {
    // Needs no lock: completions run one after another on the service thread, and set_value comes
    // after the last push, so the wait makes the vector readable here.
    std::vector<Uuid> order;
    std::promise<void> done;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onOtherThread{true};
    service.读取(first, url, [&](源媒体读取结果 r) {
        onOtherThread = onOtherThread && std::this_thread::get_id() != caller;
        order.push_back(r.描述().媒体ID);
    });
    service.读取(second, url, [&](源媒体读取结果 r) {
        onOtherThread = onOtherThread && std::this_thread::get_id() != caller;
        order.push_back(r.描述().媒体ID);
        done.set_value();
    });
    // The callbacks hold references to locals, so the test must not return before the last one has
    // run.
    done.get_future().wait();
    EXPECT_TRUE(onOtherThread);
    EXPECT_EQ(order, (std::vector<Uuid>{first, second}));
}
