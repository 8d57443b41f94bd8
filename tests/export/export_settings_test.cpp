// Export settings: validation, summary line, JSON form and persistence.

#include <cmath>
#include <limits>

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "export/导出产品设置状态.h"
#include "export/导出配置.h"
#include "export/导出错误.h"

namespace velmora {
namespace {

// Turns the throwing check into a value the tables can compare: nullopt when the settings pass,
// otherwise the code the exception carries. An exception of another type is not caught and fails
// the test.
std::optional<导出错误> 校验结果(const 导出产品设置& s) {
    try {
        s.校验();
        return std::nullopt;
    } catch (const 导出异常& e) {
        return e.错误();
    }
}

// Sets only the two fields under test; the rest keep their default-constructed values.
导出产品设置 设置(导出帧率模式 帧率, 导出码率模式 码率) {
    导出产品设置 s;
    s.帧率 = 帧率;
    s.码率 = 码率;
    return s;
}

// A rounded rate is not taken for the exact one: 30000 / 1001 is 29.97003 and passes, while 29.97,
// about 0.00003 lower, is refused.
TEST(ExportSettings, AcceptOnlyTheEightExactRatesAndBitRatesFromOneToFiveHundred) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Both ends of the bit rate range, 1 and 500, are inside it. NaN has its own row because it
    // compares false with either bound, so a test for "below 1 or above 500" would let it through.
    // The last row breaks both rules and fixes the order: the frame rate's error is the one
    // reported.
    struct Case {
        导出帧率模式 帧率;
        导出码率模式 码率;
        std::optional<导出错误> 期望;
    } cases[] = {
        {导出帧率模式::固定(29.97), 导出码率模式::自动(), 导出错误::不支持帧率},
        {导出帧率模式::固定(23.976), 导出码率模式::自动(), 导出错误::不支持帧率},
        {导出帧率模式::固定(30000.0 / 1001.0), 导出码率模式::自动(), std::nullopt},
        {导出帧率模式::固定(24000.0 / 1001.0), 导出码率模式::自动(), std::nullopt},
        {导出帧率模式::固定(25.5), 导出码率模式::自动(), 导出错误::不支持帧率},
        {导出帧率模式::保持原帧率(), 导出码率模式::自定义Mbps(1), std::nullopt},
        {导出帧率模式::保持原帧率(), 导出码率模式::自定义Mbps(500), std::nullopt},
        {导出帧率模式::保持原帧率(), 导出码率模式::自定义Mbps(0.999), 导出错误::非法码率},
        {导出帧率模式::保持原帧率(), 导出码率模式::自定义Mbps(500.0001), 导出错误::非法码率},
        {导出帧率模式::保持原帧率(), 导出码率模式::自定义Mbps(inf), 导出错误::非法码率},
        {导出帧率模式::保持原帧率(), 导出码率模式::自定义Mbps(nan), 导出错误::非法码率},
        {导出帧率模式::固定(29.97), 导出码率模式::自定义Mbps(0), 导出错误::不支持帧率},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(校验结果(设置(c.帧率, c.码率)), c.期望) << c.帧率.每秒帧数() << " / " << c.码率.兆比特每秒();
        // The same settings go through a whole configuration, with a path set and a default
        // snapshot, and must give the same verdict as on their own.
        导出配置 config(设置(c.帧率, c.码率), "/tmp/out.mp4", {});
        std::optional<导出错误> fromConfig;
        try {
            config.校验();
        } catch (const 导出异常& e) {
            fromConfig = e.错误();
        }
        EXPECT_EQ(fromConfig, c.期望);
    }
}

TEST(ExportSettings, SummaryReadsAsOneLine) {
    // The two numbers are formatted differently: a fixed rate shows three decimals (24000 / 1001
    // gives 23.976, 25 gives 25.000), while the bit rate drops needless zeros (12.5, 20).
    EXPECT_EQ(导出产品设置::默认().摘要文本(), "原始 · 跟随帧率 · H.265 · MP4 · 自动码率 · 无音频");
    导出产品设置 s{导出分辨率模式::p1080, 导出帧率模式::固定(24000.0 / 1001.0), 导出视频编码::H264, 导出容器::MOV,
                   导出码率模式::自定义Mbps(12.5), 导出音频策略::保留};
    EXPECT_EQ(s.摘要文本(), "1080P · 23.976帧 · H.264 · MOV · 12.5Mbps · 保留音频");
    s.帧率 = 导出帧率模式::固定(25);
    s.码率 = 导出码率模式::自定义Mbps(20);
    s.分辨率 = 导出分辨率模式::p4K;
    EXPECT_EQ(s.摘要文本(), "4K · 25.000帧 · H.264 · MOV · 20Mbps · 保留音频");
}

// A choice with a value is written as an object whose single key names the case and whose value
// sits under "_0". Whole numbers are written as 25.0, but a plain 25 is read as well.
TEST(ExportSettings, JsonKeepsTheFieldOrderAndReadsAnyKeyOrder) {
    const 导出产品设置 s{导出分辨率模式::p1080, 导出帧率模式::固定(25), 导出视频编码::H264, 导出容器::MOV,
                         导出码率模式::自定义Mbps(20), 导出音频策略::保留};
    const std::string text = 导出产品设置JSON文本(s);
    EXPECT_EQ(text,
              R"({"分辨率":"p1080","帧率":{"固定":{"_0":25.0}},"编码":"H264","容器":"MOV","码率":{"自定义Mbps":{"_0":20.0}},"音频":"保留"})");
    EXPECT_EQ(导出产品设置从JSON文本(text), s);
    EXPECT_EQ(导出产品设置从JSON文本(
                  R"({"音频":"保留","码率":{"自定义Mbps":{"_0":20}},"容器":"MOV","编码":"H264","帧率":{"固定":{"_0":25}},"分辨率":"p1080"})"),
              s);
    const 导出产品设置 ntsc{导出分辨率模式::原分辨率, 导出帧率模式::固定(30000.0 / 1001.0), 导出视频编码::HEVC,
                            导出容器::MP4, 导出码率模式::自动(), 导出音频策略::无音频};
    // 30000 / 1001 has no short decimal form, so the text must carry enough digits to give an
    // equal value back; a rate cut to 29.97 would no longer pass the check.
    EXPECT_EQ(导出产品设置从JSON文本(导出产品设置JSON文本(ntsc)), ntsc);
}

TEST(ExportSettings, MalformedJsonIsRefused) {
    // The body leaves out the frame rate and the braces, so that each row can add its own broken
    // rate or none. A case object with no key and one with two keys are refused alike.
    const std::string base = R"("分辨率":"原分辨率","编码":"HEVC","容器":"MP4","码率":{"自动":{}},"音频":"无音频")";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{" + base + R"(,"帧率":{}})", "Invalid number of keys found, expected one."},
        {"{" + base + R"(,"帧率":{"固定":{"_0":25},"保持原帧率":{}}})", "Invalid number of keys found, expected one."},
        {"{" + base + "}", "missing key: 帧率"},
        {R"({"分辨率":"720p","帧率":{"保持原帧率":{}},"编码":"HEVC","容器":"MP4","码率":{"自动":{}},"音频":"无音频"})", "720p"},
        {"not json", "not JSON"},
    };
    for (const auto& c : cases) {
        try {
            导出产品设置从JSON文本(c.text);
            ADD_FAILURE() << c.text;
        } catch (const JsonDecodeError& e) {
            // The expected text need only occur somewhere in the message, so wording around it may
            // change.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ExportSettings, ConfigurationJsonCarriesTheSaveUrlAndSnapshot) {
    稳定配置快照 snapshot;
    snapshot.旋转稳定 = false;
    snapshot.稳定质量 = "light";
    // The path holds a space, non-ASCII letters and a '#', which would start a fragment in an
    // unescaped URL. The round trips below compare the whole configuration, so a path cut at the
    // '#' would fail them.
    导出配置 config(导出产品设置::默认(), "/tmp/导出 文件/片段 #1.mov", snapshot);
    const std::string text = 导出配置JSON文本(config);
    EXPECT_NE(text.find("\"保存URL\":\"file:///tmp/"), std::string::npos) << text;
    EXPECT_EQ(导出配置从JSON文本(text), config);
    EXPECT_EQ(fromJson<导出配置>(toJson(config)), config);
    // An absent save URL must come back absent, not as an empty path.
    EXPECT_EQ(导出配置从JSON文本(导出配置JSON文本(导出配置::默认值())), 导出配置::默认值());
    EXPECT_FALSE(导出配置::默认值().保存URL);
}

class ExportSettingsStore : public ::testing::Test {
protected:
    // The directory is declared before the store because the store's path comes from it; members
    // are destroyed in reverse, so the store is closed while its folder still exists.
    QTemporaryDir dir;
    QSettings store{dir.filePath("settings.ini"), QSettings::IniFormat};

    void stored(const QVariant& v) {
        store.setValue(导出产品设置状态::存储键, v);
        store.sync();
    }
};

TEST_F(ExportSettingsStore, LoadsAValidStoredValueAndFallsBackSilentlyOtherwise) {
    const 导出产品设置 saved{导出分辨率模式::p2K, 导出帧率模式::固定(60), 导出视频编码::H264, 导出容器::MOV,
                             导出码率模式::自定义Mbps(35), 导出音频策略::保留};
    stored(QByteArray::fromStdString(导出产品设置JSON文本(saved)));
    EXPECT_EQ(导出产品设置状态(&store).当前(), saved);

    // Each value fails for a different reason. The first has the right text but the wrong type, as
    // only a byte array is accepted. The padded one is still valid JSON, since trailing spaces are
    // allowed, so only a length limit can refuse it. The last one decodes but holds the rate 25.5,
    // so the loader must validate after parsing.
    const QVariant bad[] = {
        QVariant(QString::fromStdString(导出产品设置JSON文本(saved))),   // text, not data
        QVariant(QByteArray("{}")),
        // The settings themselves, but longer than any settings text: not parsed at all.
        QVariant(QByteArray::fromStdString(导出产品设置JSON文本(saved) + std::string(64 * 1024, ' '))),
        QVariant(QByteArray(5 * 1024 * 1024, '[')),
        QVariant(QByteArray(R"({"分辨率":"p1080","帧率":{"固定":{"_0":25.5}},"编码":"H264","容器":"MOV","码率":{"自动":{}},"音频":"保留"})")),
    };
    for (const auto& v : bad) {
        stored(v);
        // Loading happens at construction, so each stored value needs a new state.
        导出产品设置状态 state(&store);
        EXPECT_EQ(state.当前(), 导出产品设置::默认());
        EXPECT_EQ(store.value(导出产品设置状态::存储键), v) << "loading never writes back";
    }
    store.remove(导出产品设置状态::存储键);
    EXPECT_EQ(导出产品设置状态(&store).当前(), 导出产品设置::默认());
}

TEST_F(ExportSettingsStore, SavePersistsAndPublishesOnlyValidSettings) {
    导出产品设置状态 state(&store);
    int notified = 0;
    // The handler counts notices and checks which field each one names; a save that succeeds must
    // send exactly one.
    QObject::connect(&state.notifier(), &Notifier::changed, [&](int field) {
        EXPECT_EQ(field, 导出产品设置状态::当前字段);
        ++notified;
    });
    导出产品设置 s = 导出产品设置::默认();
    s.分辨率 = 导出分辨率模式::p1080;
    s.音频 = 导出音频策略::保留;
    state.保存(s);
    EXPECT_EQ(state.当前(), s);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(导出产品设置状态(&store).当前(), s) << "a new state reads what was saved";
    QSettings reopened(dir.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(导出产品设置从JSON文本(reopened.value(导出产品设置状态::存储键).toByteArray().toStdString()), s);

    导出产品设置 invalid = s;
    invalid.码率 = 导出码率模式::自定义Mbps(0);
    try {
        state.保存(invalid);
        ADD_FAILURE();
    } catch (const 导出异常& e) {
        EXPECT_EQ(e.错误(), 导出错误::非法码率);
    }
    // A refused save must change nothing: the value in memory, the number of notices and the
    // stored value all stay as the last good save left them.
    EXPECT_EQ(state.当前(), s);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(导出产品设置状态(&store).当前(), s);
}

TEST(ExportErrors, EveryCaseHasItsFixedMessage) {
    const std::pair<导出错误, const char*> cases[] = {
        {导出错误::缺少轨迹, "缺少有效稳定轨迹。"},
        {导出错误::非法码率, "导出码率设置无效。"},
        {导出错误::不支持帧率, "当前帧率设置不受支持。"},
        {导出错误::编码尺寸不支持, "当前导出尺寸不受支持。"},
        {导出错误::读取失败, "无法读取源视频。"},
        {导出错误::渲染失败, "视频画面处理失败。"},
        {导出错误::编码失败, "视频编码失败。"},
        {导出错误::写文件失败, "无法写入导出文件。"},
        {导出错误::磁盘空间不足, "磁盘空间不足，无法完成导出。"},
        {导出错误::权限失败, "没有访问所需文件的权限。"},
        {导出错误::用户取消, "导出已取消。"},
        {导出错误::范围无效, "导出时间范围无效。"},
        {导出错误::身份不匹配, "稳定结果与当前素材不匹配，请重新处理。"},
        {导出错误::稳定缓存无有效样本, "没有可用于导出的稳定画面。"},
    };
    // The text comes from the error code alone, and EXPECT_STREQ compares characters, not
    // pointers.
    for (const auto& [e, text] : cases) EXPECT_STREQ(导出异常(e).what(), text);
}

// The third argument is a negated errno. It outweighs the media code: -EPERM on an unreadable file
// is still a permission failure. Cancellation carries no errno and is told by its media code.
TEST(ExportErrors, DiskAndPermissionFailuresOfTheMediaLayerAreRecognised) {
    const struct {
        MediaError error;
        导出错误 expected;
    } cases[] = {
        {MediaError(MediaErrorCode::writeFailed, "write", -ENOSPC), 导出错误::磁盘空间不足},
        {MediaError(MediaErrorCode::writeFailed, "write", -EDQUOT), 导出错误::磁盘空间不足},
        {MediaError(MediaErrorCode::writeFailed, "open", -EACCES), 导出错误::权限失败},
        {MediaError(MediaErrorCode::fileUnreadable, "open", -EPERM), 导出错误::权限失败},
        {MediaError(MediaErrorCode::writeFailed, "open", -EROFS), 导出错误::权限失败},
        {MediaError(MediaErrorCode::writeFailed, "close", -EIO), 导出错误::写文件失败},
        {MediaError(MediaErrorCode::cancelled, "cancelled"), 导出错误::用户取消},
    };
    // The second argument is the fallback; -EIO, neither a space nor a permission error, comes out
    // equal to it.
    for (const auto& c : cases) EXPECT_EQ(导出错误从媒体错误(c.error, 导出错误::写文件失败), c.expected) << c.error.message();
}

}  // namespace
}  // namespace velmora
