// The long-term planar sheet: its display texts as tables, and the sheet driven as a developer
// would on a generated clip whose target is hidden for a moment, with screenshots.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>

#include "experiments/state/R3Planar长时实验状态.h"
#include "experiments/views/R3Planar长时实验视图.h"
#include "experiments/views/平面实验可视验收显示辅助.h"
#include "pipeline/coordination/素材状态.h"
#include "tests/experiments/实验截图.h"
#include "tests/experiments/平面测试场景.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;

// Two tests cover the long-term planar sheet at different depths. The first feeds hand-made values
// to the static text helpers and needs no window or clip. The second writes a clip, hands it to
// the sheet as a material, and drives runs through the sheet's own start button while reading
// results from the bench state. Its steps build on each other: the completed run supplies the
// frame and quadrilateral for the pixel check, and the same button then serves the refused run and
// the one cut short by closing.
TEST(R3Planar长时视图Test, TraceCellsAndTexts) {
    R3PlanarTrace记录 t;
    t.状态 = R3Planar状态::recovering;
    t.方向 = R3Planar方向::backward;
    t.内点数 = 42;
    t.空间覆盖 = 0.5;
    t.可见覆盖 = 1;
    t.重投影误差 = std::numeric_limits<double>::infinity();
    t.模糊指标 = std::nan("");
    t.关键帧ID = 0;
    t.恢复模式 = R3Planar恢复模式::local;
    t.恢复候选数 = 3;
    EXPECT_EQ(R3Planar长时显示::Trace格值(t),
              (std::vector<QString>{"Recovering", "向后", "42", "0.500", "1.000", "—", "—", "Original", "rejected", "—",
                                    "local", "3"}));
    t.面积比 = 1.25;
    t.关键帧ID = 5;
    t.直接对齐是否接受 = true;
    // Only three fields changed since the full row, and they show in cells 6 to 8. Before, the
    // unset area ratio gave a dash and keyframe 0 read as "Original" instead of "KF0".
    const auto v = R3Planar长时显示::Trace格值(t);
    EXPECT_EQ(v[6], "1.250×");
    EXPECT_EQ(v[7], "KF5");
    EXPECT_EQ(v[8], "accepted");
    // Halves round up: 0.125 is 12.5 % and must read 13%, where rounding to even would give 12%.
    const struct {
        double progress;
        const char* text;
    } percents[] = {{0.125, "13%"}, {1.0, "100%"}, {0, "0%"}, {0.005, "1%"}, {std::nan(""), "—"}};
    for (const auto& p : percents) EXPECT_EQ(R3Planar长时显示::百分比文本(p.progress), QString::fromUtf8(p.text));
    EXPECT_NE(R3Planar长时显示::状态颜色(R3Planar状态::degraded), R3Planar长时显示::状态颜色(R3Planar状态::recovering));
    // Option texts of segments, a non-finite end written as a dash.
    跟踪片段模型 s(Uuid::parse("3F2A9C00-0000-4000-8000-000000000000").value(), 1.5, 6.0, true, std::nullopt, 2.0);
    // The option text keeps just the first six hex digits of the segment's ID.
    EXPECT_EQ(R3Planar长时实验视图::片段选项(s), QStringLiteral("1.500s–6.000s · 3F2A9C"));
    EXPECT_EQ(平面实验可视验收显示辅助::秒数文本(std::numeric_limits<double>::infinity()), QStringLiteral("—"));
}

using test::findView;
using test::saveShot;

// Matches on a fragment of the text, so decoration around the label does not matter. A button
// counts as visible only once its window is shown, so call this after show(); without a match the
// result is null.
QPushButton* buttonWith(QWidget& root, const QString& text) {
    for (auto* b : root.findChildren<QPushButton*>()) {
        if (b->text().contains(text) && b->isVisible()) return b;
    }
    return nullptr;
}

TEST(R3Planar长时视图Test, ADeveloperRunsTheLongTermBench) {
    test::ScratchDir dir;
    const fs::path clip = dir.path() / "occluded.mp4";
    // The target drifts right and is hidden over frames 20 to 24.
    test::writePlanarClip(clip, 60, [](int i) { return test::planarSceneFrame(1, 0.5 * i, i >= 20 && i < 25); });

    // Declared before the sheet, so the three states are destroyed after it.
    素材状态 materials;
    R3Planar长时实验状态 bench;
    播放器状态 player;
    R3Planar长时实验视图 sheet(materials, bench, player);
    sheet.resize(1020, 680);
    sheet.show();
    ASSERT_TRUE(pumpUntil([&] { return sheet.isVisible(); }));
    saveShot(sheet, "longterm_01_no_material");

    素材模型 m(clip);
    m.稳定模式 = 稳定模式::target;
    m.时长 = 2.0;
    // The box is given in pixels of a 640 by 360 picture and divided down: 240 / 640 is 0.375 from
    // the left, 160 / 640 is a quarter of the width.
    m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 0.0, 2.0, true,
                                           归一化跟踪框(240 / 640.0, 120 / 360.0, 160 / 640.0, 120 / 360.0), 0.0));
    // This segment has no box, so it must not count among the usable ones.
    m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 0.5, 1.0, false, std::nullopt, 0.7));
    materials.添加素材({m});
    ASSERT_EQ(sheet.可用片段().size(), 1u);
    ASSERT_TRUE(sheet.当前片段());
    EXPECT_EQ(sheet.当前片段()->id, m.跟踪片段数组[0].id);
    auto* picker = sheet.findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->count(), 2);
    saveShot(sheet, "longterm_02_ready");

    QPushButton* start = buttonWith(sheet, QStringLiteral("开始 R3 Planar"));
    ASSERT_TRUE(start);
    // The first fold into the recovering state is photographed as it happens (the sheet has redrawn
    // its texts by then: it listens first).
    bool sawRecovering = false;
    const auto watch = QObject::connect(&bench.notifier(), &Notifier::changed, &sheet, [&](int field) {
        if (field != R3Planar长时实验状态::关键帧数量字段 || sawRecovering) return;
        if (bench.当前状态() != R3Planar状态::recovering) return;
        // Set before the shot, so a further notification during the grab cannot take a second
        // picture.
        sawRecovering = true;
        saveShot(sheet, "longterm_03_recovering", false);
    });
    start->click();
    ASSERT_TRUE(bench.是否运行中()) << bench.最后错误().value_or("");
    EXPECT_FALSE(picker->isEnabled());
    // The wait also ends when a run fails; the completion check below tells the two apart.
    ASSERT_TRUE(pumpUntil([&] { return !bench.是否运行中(); }));
    QObject::disconnect(watch);
    EXPECT_TRUE(sawRecovering);
    ASSERT_TRUE(bench.是否已完成()) << bench.最后错误().value_or("");
    EXPECT_EQ(bench.当前状态(), R3Planar状态::stable);
    // Either kind of recovery may bring the target back, so the sum is checked.
    EXPECT_GE(bench.局部恢复成功次数() + bench.全局恢复成功次数(), 1);
    ASSERT_TRUE(bench.运行摘要());
    EXPECT_TRUE(bench.运行摘要()->原始引用未改变);
    saveShot(sheet, "longterm_04_done");

    // The quadrilateral's corners are drawn in yellow where the working-size mapping puts them.
    auto* canvas = findView<R3Planar长时画布>(sheet);
    ASSERT_TRUE(canvas);
    const QImage shot = canvas->grab().toImage();
    // The grabbed image is in device pixels, the corners in logical ones: at a ratio of 2, corner
    // (100, 50) is read at (200, 100).
    const double dpr = canvas->devicePixelRatioF();
    const auto& frame = *bench.当前帧();
    const QRectF fit = 平面实验可视验收显示辅助::适配矩形(QSizeF(canvas->当前图像().size()), QRectF(canvas->rect()));
    const auto corners = 平面实验可视验收显示辅助::四边形画布点(
        *bench.当前四边形(), QSizeF(static_cast<double>(frame.宽度()), static_cast<double>(frame.高度())), fit);
    ASSERT_EQ(corners.size(), 4u);
    for (const QPointF& c : corners) {
        const QColor pixel = shot.pixelColor(static_cast<int>(c.x() * dpr), static_cast<int>(c.y() * dpr));
        EXPECT_GT(pixel.red(), 200) << c.x() << "," << c.y();
        EXPECT_GT(pixel.green(), 200);
        EXPECT_LT(pixel.blue(), 80);
    }

    // Backward from the segment start has no range; the sheet shows the refusal.
    bench.设置方向(R3Planar方向::backward);
    // The segment both starts and initialises at 0.0, which leaves nothing to run backward over.
    start->click();
    EXPECT_EQ(bench.最后错误(), "当前方向没有可运行的长时范围");
    saveShot(sheet, "longterm_05_refused");

    // Closing the sheet stops a run.
    bench.设置方向(R3Planar方向::forward);
    start->click();
    ASSERT_TRUE(bench.是否运行中());
    sheet.close();
    // No events are pumped after close(), so the stop has to happen within it.
    EXPECT_FALSE(bench.是否运行中());
}

}  // namespace
}  // namespace velmora
