// The pure rules of the application state: the bottom bar's primary button,
// the product pages and usage guide, the update manifest and version rules.

#include <gtest/gtest.h>

#include <QString>

#include "app/state/官方网页入口.h"
#include "app/state/官网更新清单.h"
#include "app/state/稳定底栏主操作.h"

namespace velmora {
namespace {

using 动作 = 稳定底栏主操作::动作;

// Returns the material by value; the tests keep it in a named local, because the rule input and
// the reduced classification below both take its address.
素材模型 materialIn(稳定模式 mode) {
    素材模型 m("/clips/a.mp4");
    m.稳定模式 = mode;
    return m;
}

// Rows raise several flags at once to fix which rule wins. The first sets tracking, exporting and
// busy together and still expects the pause button, so running tracking outranks the other two.
TEST(PrimaryAction, RuleTable) {
    const 素材模型 target = materialIn(稳定模式::target);
    const 素材模型 global = materialIn(稳定模式::global);
    const 素材模型 disabled = materialIn(稳定模式::disabled);
    using In = 稳定底栏主操作::输入;
    // Builds one input from the defaults, so an edit names just the fields its row is about. The
    // material is held by pointer and may be null; the locals above outlive the rows that point to
    // them.
    const auto with = [](const 素材模型* m, auto&& edit) {
        In in;
        in.当前素材 = m;
        edit(in);
        return in;
    };
    struct Row {
        const char* name;
        In in;
        动作 action;
        const char* title;
        bool enabled;
    };
    const Row rows[] = {
        {"tracking runs, even while exporting", with(&target, [](In& i) { i.跟踪状态 = 跟踪运行状态::运行中; i.导出中 = true; i.忙碌 = true; }),
         动作::暂停跟踪, "暂停跟踪", true},
        {"tracking paused", with(&target, [](In& i) { i.跟踪状态 = 跟踪运行状态::已暂停; }), 动作::继续跟踪, "继续跟踪", true},
        {"global material analysed", with(&global, [](In& i) { i.分析中 = true; i.忙碌 = true; }), 动作::取消分析,
         "取消分析", true},
        {"target material is not cancelled as an analysis", with(&target, [](In& i) { i.分析中 = true; i.忙碌 = true; }),
         动作::等待, "正在处理", false},
        {"disabled material skips the first rules", with(&disabled, [](In& i) { i.跟踪状态 = 跟踪运行状态::运行中; i.分析中 = true; }),
         动作::开始, "开始稳定", false},
        {"export before busy", with(&target, [](In& i) { i.导出中 = true; i.忙碌 = true; }), 动作::等待, "正在导出", false},
        {"tracking of another material while busy", with(&target, [](In& i) { i.忙碌 = true; }), 动作::等待, "正在处理", false},
        {"no material, tasks waiting", with(nullptr, [](In& i) { i.流水线任务总数 = 3; }), 动作::等待, "开始稳定", false},
        {"deferred export with auto-export off", with(&target, [](In& i) { i.自动导出 = false; i.可执行OFF批量导出 = true; }),
         动作::批量导出, "批量导出", true},
        {"deferred export flag ignored with auto-export on", with(&target, [](In& i) { i.可执行OFF批量导出 = true; }),
         动作::开始, "开始稳定", false},
        {"current material stabilized", with(&target, [](In& i) { i.当前素材已稳定 = true; }), 动作::批量导出, "批量导出", true},
        {"nothing to start", with(&target, [](In&) {}), 动作::开始, "开始稳定", false},
        {"tasks to start", with(&target, [](In& i) { i.流水线任务总数 = 3; }), 动作::开始, "开始稳定", true},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row name in
    // the message tells which one failed.
    for (const auto& r : rows) {
        const auto got = 稳定底栏主操作::当前操作(r.in);
        EXPECT_EQ(got.动作值, r.action) << r.name;
        EXPECT_EQ(got.标题, r.title) << r.name;
        EXPECT_EQ(got.可执行, r.enabled) << r.name;
    }

    EXPECT_EQ(稳定底栏主操作::图标(动作::暂停跟踪), "pause.fill");
    EXPECT_EQ(稳定底栏主操作::图标(动作::继续跟踪), "play.fill");
    EXPECT_EQ(稳定底栏主操作::图标(动作::取消分析), "xmark");
    for (auto a : {动作::开始, 动作::批量导出, 动作::等待}) EXPECT_FALSE(稳定底栏主操作::图标(a));
}

// The last flag, exporting, beats the others. Without it a missing material is reported first, and
// the first flag then beats the second: true, true gives start tracking, while false, true gives
// batch export.
TEST(PrimaryAction, ReducedClassification) {
    const 素材模型 m = materialIn(稳定模式::target);
    EXPECT_EQ(主操作::判定(&m, true, true, true), 主操作动作::正在导出);
    EXPECT_EQ(主操作::判定(nullptr, false, true, false), 主操作动作::无素材);
    EXPECT_EQ(主操作::判定(&m, false, true, false), 主操作动作::批量导出);
    EXPECT_EQ(主操作::判定(&m, true, true, false), 主操作动作::开始跟踪);
    EXPECT_EQ(主操作::标题(主操作动作::无素材), "开始稳定");
    EXPECT_EQ(稳定处理入口标题::标题(主操作动作::开始跟踪), "开始稳定");
    EXPECT_TRUE(主操作::可执行(主操作动作::批量导出));
    EXPECT_FALSE(主操作::可执行(主操作动作::正在导出));
}

TEST(ProductPages, AddressesTitlesAndGuides) {
    const QString root = 官方网页::站点根网址().toString();
    EXPECT_TRUE(root.startsWith("https://"));
    EXPECT_TRUE(root.endsWith("/"));
    EXPECT_EQ(官方网页::网址(官方网页入口::官网), 官方网页::站点根网址());
    for (auto p : 官方网页::全部页面) {
        // The home page is the root itself, compared above; the loop covers pages whose address is
        // the root plus their raw value.
        if (p == 官方网页入口::官网) continue;
        const QString url = 官方网页::网址(p).toString();
        // The raw value is converted with its explicit length, so the conversion does not depend
        // on a terminating zero.
        EXPECT_EQ(url, root + QString::fromUtf8(官方网页::原始值(p).data(), qsizetype(官方网页::原始值(p).size())));
        EXPECT_FALSE(url.mid(8).contains("//"));
    }
    EXPECT_EQ(官方网页::标题(官方网页入口::下载), "检查更新");
    EXPECT_EQ(官方网页::从原始值(""), 官方网页入口::官网);
    EXPECT_EQ(官方网页::从原始值("help.html"), 官方网页入口::帮助);
    EXPECT_FALSE(官方网页::从原始值("Help.html"));
    EXPECT_EQ(官方网页::法律页面[0], 官方网页入口::隐私);

    // These sizes are asserted because the lines below index the first step and take the last one,
    // which an empty list would not allow.
    ASSERT_EQ(发布指引步骤::简要步骤().size(), 5u);
    ASSERT_EQ(发布指引步骤::完整步骤().size(), 11u);
    EXPECT_EQ(发布指引步骤::简要步骤()[0].标题, "导入与选择");
    EXPECT_EQ(发布指引步骤::完整步骤().back().标题, "检查更新与帮助");
}

TEST(UpdateVersionRules, ApplicationAndSystemVersions) {
    using namespace 官网更新版本规则;
    using V = 版本;
    EXPECT_EQ(解析应用版本("1.2.3"), (V{1, 2, 3}));
    EXPECT_EQ(解析应用版本("01.002.3"), (V{1, 2, 3}));
    // Exactly three runs of ASCII digits are accepted: spaces, a trailing newline, a sign, a
    // prefix and a full-width digit are all refused, as is a number too large for 64 bits.
    for (const char* bad : {"1.2", "1.2.3.4", "1..3", " 1.2.3", "v1.2.3", "1.2.3 ", "1.2.3\n", "", ".1.2.3",
                            "99999999999999999999.0.0", "-1.2.3", "１.2.3"})
        EXPECT_FALSE(解析应用版本(bad)) << bad;
    // The largest signed 64-bit value is still accepted, so the overflow refusal above starts only
    // beyond it.
    EXPECT_EQ(解析应用版本("9223372036854775807.0.0"), (V{INT64_MAX, 0, 0}));
    // Parts compare as numbers: 10 is above 9, although as text "1.10.0" would sort before
    // "1.9.9".
    EXPECT_EQ(比较("1.10.0", "1.9.9"), 1);
    EXPECT_EQ(比较("2.0.0", "2.0.0"), 0);
    EXPECT_EQ(比较("1.9.9", "1.10.0"), -1);
    EXPECT_FALSE(比较("1.2", "1.2.0"));

    // System versions need at least two parts, and a missing third counts as 0.
    EXPECT_FALSE(解析系统版本("15"));
    EXPECT_EQ(解析系统版本("15.0"), (V{15, 0, 0}));
    EXPECT_EQ(解析系统版本("14.6.1"), (V{14, 6, 1}));
    EXPECT_EQ(满足最低系统("15.0", {15, 0, 0}), true);
    // The second part decides before the third: 15.0.3 is below 15.1 despite its larger last
    // number.
    EXPECT_EQ(满足最低系统("15.1", {15, 0, 3}), false);
    EXPECT_FALSE(满足最低系统("15.0", {15}));
    EXPECT_FALSE(满足最低系统("15", {15, 0}));

    // The build number only breaks a tie between equal versions, so 0.9.0 with build 99 is still
    // not newer than 1.0.0 with build 4.
    EXPECT_EQ(是否较新("1.0.0", 5, "1.0.0", 4), true);
    EXPECT_EQ(是否较新("1.0.0", 4, "1.0.0", 4), false);
    EXPECT_EQ(是否较新("0.9.0", 99, "1.0.0", 4), false);
    EXPECT_FALSE(是否较新("1.0.0", 0, "1.0.0", 4));
    EXPECT_FALSE(是否较新("1.0", 5, "1.0.0", 4));
}

// The build is inserted without quotes, so callers can pass a fraction or a quoted text as a wrong
// type. The extra text lands just before the closing brace and must bring its own leading comma.
QByteArray manifest(const QString& notes, const char* build = "7", const char* version = "1.2.3",
                    const char* minimumOS = "13.0", const char* extra = "") {
    // Only newlines are escaped; notes holding a quote or a backslash would break the JSON.
    QByteArray escaped = notes.toUtf8();
    escaped.replace("\n", "\\n");
    return QByteArray("{\"version\":\"") + version + "\",\"build\":" + build + ",\"minimumOS\":\"" + minimumOS +
           "\",\"releaseNotes\":\"" + escaped + "\"" + extra + "}";
}

// Returns the error the parser throws. If the bytes are accepted, it records a failure and returns
// a value that none of the callers expects.
官网更新清单错误 errorOf(const QByteArray& bytes) {
    try {
        官网更新清单解析器::解析(bytes);
    } catch (const 官网更新清单异常& e) {
        return e.错误;
    }
    ADD_FAILURE() << "accepted: " << bytes.left(200).toStdString();
    return 官网更新清单错误::网络响应无效;
}

TEST(UpdateManifest, ParsesValidManifests) {
    const auto m = 官网更新清单解析器::解析(manifest("  修复了若干问题\n", "42", "2.0.1", "14.6.1", ",\"extra\":1"));
    EXPECT_EQ(m.version, "2.0.1");
    EXPECT_EQ(m.build, 42);
    EXPECT_EQ(m.minimumOS, "14.6.1");
    EXPECT_EQ(m.releaseNotes, "  修复了若干问题\n");  // kept as received

    // Exactly 300 user-perceived characters: 295 single ones and five
    // "e" + combining accent pairs, 305 UTF-16 units in all.
    QString notes = "中" + QString(294, QChar('a'));
    for (int i = 0; i < 5; ++i) notes += QString("e") + QChar(0x0301);
    // Confirms the notes exceed 300 UTF-16 units, so a parser counting units instead of characters
    // would refuse them.
    ASSERT_EQ(notes.size(), 305);
    EXPECT_NO_THROW(官网更新清单解析器::解析(manifest(notes)));
}

TEST(UpdateManifest, RefusesBadManifests) {
    using E = 官网更新清单错误;
    // Size: 16384 bytes are read, 16385 refused before decoding.
    QByteArray doc = manifest("说明");
    // Adds an empty pad field before the closing brace; the next insert, two bytes from the end,
    // falls between its quotes and fills the document to exactly 16384 bytes.
    doc.insert(doc.size() - 1, ",\"pad\":\"\"");
    doc.insert(doc.size() - 2, QByteArray(16384 - doc.size(), 'x'));
    ASSERT_EQ(doc.size(), 16384);
    EXPECT_NO_THROW(官网更新清单解析器::解析(doc));
    // A trailing space is valid JSON whitespace, so size alone can cause this refusal.
    EXPECT_EQ(errorOf(doc + " "), E::数据过大);
    // These bytes are not valid JSON either, yet the size error is the one reported.
    EXPECT_EQ(errorOf(QByteArray(16385, '{')), E::数据过大);

    // The loop stops at 301 units: one ideograph and 300 letters, one character over the limit.
    QString n300 = "中";
    while (n300.size() < 301) n300 += "a";
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    // Most rows spoil one field of an otherwise valid manifest, so the refusal can be traced to
    // that field.
    const Row rows[] = {
        {"not JSON", "version=1.2.3"},
        {"array", "[]"},
        {"build 0", manifest("说明", "0")},
        {"build as text", manifest("说明", "\"7\"")},
        {"build 1.5", manifest("说明", "1.5")},
        {"build beyond 64 bits", manifest("说明", "18446744073709551615")},
        {"version 1.2", manifest("说明", "7", "1.2")},
        {"version with 20 digits", manifest("说明", "7", "99999999999999999999.0.0")},
        {"minimumOS 15", manifest("说明", "7", "1.2.3", "15")},
        {"blank notes", manifest(" \n \n ")},
        {"notes without CJK", manifest("bug fixes")},
        {"301 characters", manifest(n300)},
        {"no minimumOS", "{\"version\":\"1.2.3\",\"build\":7,\"releaseNotes\":\"说明\"}"},
    };
    for (const auto& r : rows) EXPECT_EQ(errorOf(r.bytes), E::字段或格式无效) << r.name;

    EXPECT_TRUE(官网更新清单解析器::含中文("abc中"));
    EXPECT_FALSE(官网更新清单解析器::含中文("abc。，"));  // punctuation is not an ideograph
}

}  // namespace
}  // namespace velmora
