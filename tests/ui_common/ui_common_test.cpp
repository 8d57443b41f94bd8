// Shared view pieces: time texts, the appearance preference and palette,
// the segmented selectors' identifiers and press rules, shortened labels,
// the player's symbols, and the wheel that reaches a control only once it
// has the focus.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QAbstractButton>
#include <QApplication>
#include <QTextBoundaryFinder>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "ui/common/全局预览画面选择控件.h"
#include "ui/common/媒体图标.h"
#include "ui/common/时间码格式化工具.h"
#include "ui/common/提示框.h"
#include "ui/common/省略标签.h"
#include "ui/common/界面外观选择.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "tests/support/qt_main/wheel_road.h"
#include "ui/common/滚轮焦点.h"
#include "ui/common/预览画面选择控件.h"
#include "ui/common/香槟铜配色.h"

namespace velmora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Timecode, HoursMinutesSecondsFloorAndRejectUnusableTimes) {
    struct Case {
        std::optional<double> in;
        const char* out;
    } cases[] = {{std::nullopt, "00:00:00"}, {-0.5, "00:00:00"}, {kInf, "00:00:00"}, {kNaN, "00:00:00"},
                 {59.999, "00:00:59"},       {3661, "01:01:01"}, {360000, "100:00:00"}, {0, "00:00:00"},
                 {1e30, "2555555555555555:33:20"}};
    for (const auto& c : cases) EXPECT_EQ(时间码格式化工具::时分秒(c.in), c.out) << (c.in ? *c.in : -1);
}

TEST(Timecode, WithMillisecondsFloorsTheDoubleProduct) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {{-3, "00:00:00.000"},     {kNaN, "00:00:00.000"},      {kInf, "00:00:00.000"},
                 {0.001, "00:00:00.001"},  {1.005, "00:00:01.004"},     {3599.9995, "00:59:59.999"},
                 {3723.5, "01:02:03.500"}, {360000, "100:00:00.000"}};
    for (const auto& c : cases) EXPECT_EQ(时间码格式化工具::含毫秒(c.in), c.out) << c.in;
}

TEST(Appearance, StoredChoiceReadsExactRawValuesOnly) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("a.ini"), QSettings::IniFormat);
    EXPECT_EQ(读取界面外观(settings), 界面外观选择::system);  // nothing stored
    struct Case {
        const char* stored;
        界面外观选择 read;
    } cases[] = {{"light", 界面外观选择::light}, {"dark", 界面外观选择::dark},   {"system", 界面外观选择::system},
                 {"Dark", 界面外观选择::system}, {"auto", 界面外观选择::system}, {"", 界面外观选择::system}};
    for (const auto& c : cases) {
        settings.setValue("Velmora.appearance.v1", QString::fromUtf8(c.stored));
        EXPECT_EQ(读取界面外观(settings), c.read) << c.stored;
    }
    保存界面外观(settings, 界面外观选择::dark);
    EXPECT_EQ(settings.value("Velmora.appearance.v1").toString(), "dark");
    EXPECT_EQ(有效颜色方案(界面外观选择::system, 颜色方案::dark), 颜色方案::dark);
    EXPECT_EQ(有效颜色方案(界面外观选择::light, 颜色方案::dark), 颜色方案::light);
    EXPECT_EQ(有效颜色方案(界面外观选择::dark, 颜色方案::light), 颜色方案::dark);
}

TEST(Appearance, AForcedChoiceReachesChildWidgetsAndSystemFollowsTheApplicationPalette) {
    QWidget window;
    auto* child = new QWidget(&window);
    香槟铜配色::应用外观(&window, 界面外观选择::dark);
    EXPECT_EQ(香槟铜配色::方案(child), 颜色方案::dark);
    EXPECT_EQ(香槟铜配色::主背景(香槟铜配色::方案(child)), QColor::fromRgb(0x202020));
    香槟铜配色::应用外观(&window, 界面外观选择::light);
    EXPECT_EQ(香槟铜配色::方案(child), 颜色方案::light);
    香槟铜配色::应用外观(&window, 界面外观选择::system);
    EXPECT_EQ(香槟铜配色::方案(child), 调色板颜色方案(QApplication::palette()));
}

TEST(Appearance, TheWholeApplicationTakesAForcedChoiceLinksIncludedAndSystemGivesItBack) {
    const QPalette platform = QApplication::palette();
    QWidget window;
    QMenu menu(&window);    // a popup window of its own
    QMessageBox box(&window);
    香槟铜配色::应用到程序(界面外观选择::dark);
    QApplication::processEvents();
    for (QWidget* w : {static_cast<QWidget*>(&menu), static_cast<QWidget*>(&box)}) {
        EXPECT_EQ(香槟铜配色::方案(w), 颜色方案::dark) << w->metaObject()->className();
        EXPECT_EQ(w->palette().color(QPalette::Window), 香槟铜配色::主背景(颜色方案::dark));
        // Links are never the default pure blue (or purple once visited) on the dark ground.
        EXPECT_EQ(w->palette().color(QPalette::Link), 香槟铜配色::强调色(颜色方案::dark));
        EXPECT_EQ(w->palette().color(QPalette::LinkVisited), 香槟铜配色::强调色(颜色方案::dark));
    }
    香槟铜配色::应用到程序(界面外观选择::light);
    QApplication::processEvents();
    EXPECT_EQ(menu.palette().color(QPalette::Window), 香槟铜配色::主背景(颜色方案::light));
    香槟铜配色::应用到程序(界面外观选择::system);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), platform.color(QPalette::Window));
    EXPECT_EQ(menu.palette().color(QPalette::Window), platform.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), 香槟铜配色::香槟铜());
}

// Every character as the user sees it is 10 wide, so each case names the
// exact text shown.
TEST(ElidedLabel, AFileNameIsCutOnlyWhenItDoesNotFitAndThenKeepsBothEndsOfItsStem) {
    const auto width = [](const QString& s) {
        int n = 0;
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
        while (f.toNextBoundary() > 0) ++n;
        return 10 * n;
    };
    const QString e = QStringLiteral("e\u0301");  // an e and its accent: one character on screen, two code units
    struct Case {
        QString name;
        int room;
        QString shown;
    } cases[] = {
        {"box.mp4", 70, "box.mp4"},                                  // fits exactly: never cut
        {"shaky_box.mp4", 130, "shaky_box.mp4"},
        {"shaky_box.mp4", 120, "shaky…ox.mp4"},
        {"shaky_walkway.mp4", 140, "shaky_w…ay.mp4"},                // both stay told apart
        {"box_truncated.mp4", 140, "box_tru…ed.mp4"},
        {"take_0001_final_01.mov", 160, "take_000…_01.mov"},
        {"take_0001_final_02.MOV", 160, "take_000…_02.MOV"},
        {"视频素材_第二段_稳定前.mp4", 120, "视频素材_…定前.mp4"},
        {"no_extension_at_all_here", 100, "no_exte…re"},             // no extension: the whole name
        {"archive.with.a.very.long.extension", 100, "archive…on"},   // too long to be an extension
        {"box_shake.mp4", 60, "box_…4"},                             // no room beside the extension
        {e + e + e + e + e + e + e + ".mp4", 90, e + e + e + "…" + e + ".mp4"},  // never inside a character
        {"box_shake.mp4", 10, "…"},
        {"box_shake.mp4", 5, ""},
    };
    for (const auto& c : cases) {
        const QString out = 省略文件名(c.name, c.room, width);
        EXPECT_EQ(out, c.shown) << c.name.toStdString() << " in " << c.room;
        EXPECT_LE(width(out), c.room) << c.name.toStdString();
    }
    // With a real font: never wider than the room, and whole when it fits.
    const QFontMetrics fm(QApplication::font());
    for (const QString name : {"box.mp4", "shaky_walkway.mp4", "视频素材_第二段_稳定前.mp4"}) {
        EXPECT_EQ(省略文件名(name, fm, fm.horizontalAdvance(name)), name);
        for (int room = 4; room < fm.horizontalAdvance(name); room += 7)
            EXPECT_LE(fm.horizontalAdvance(省略文件名(name, fm, room)), room) << name.toStdString() << " " << room;
    }
}

// Names shown beside each other that a plain cut would make read alike keep
// the part where they differ, where a cut of the same length can; every
// name is still cut to its room.
TEST(ElidedLabel, CutNamesBesideEachOtherKeepThePartWhereTheyDiffer) {
    const auto width = [](const QString& s) { return 10 * int(s.size()); };
    const QString a = "holiday_beach_take_A_final.mp4", b = "holiday_beach_take_B_final.mp4";
    struct Case {
        QString name;
        QStringList others;
        int room;
        QString shown;
    } cases[] = {
        {a, {b}, 140, "ho…A_final.mp4"},           // 9 characters: the quarter would read "holiday…al.mp4"
        {b, {a}, 140, "ho…B_final.mp4"},
        {a, {b}, 260, "holiday_beach_…A_final.mp4"},  // the quarter cut "holiday_beach_tak…inal.mp4" reads alike
        {a, {}, 140, "holiday…al.mp4"},            // alone: the usual cut
        {a, {"other.mp4"}, 140, "holiday…al.mp4"},
        {a, {a}, 140, "holiday…al.mp4"},           // the same name twice: nothing tells them apart
        {"take_A_x.mp4", {"take_B_x.mp4"}, 70, "t…x.mp4"},  // no room for the difference: the usual cut
        {"shaky_box.mp4", {"shaky_walkway.mp4"}, 120, "shaky…ox.mp4"},  // already apart
    };
    for (const auto& c : cases) {
        const QString out = 省略文件名(c.name, c.room, width, c.others);
        EXPECT_EQ(out, c.shown) << c.name.toStdString() << " in " << c.room;
        EXPECT_LE(width(out), c.room) << c.name.toStdString();
    }
}

TEST(ElidedLabel, AKeptTailStaysWholeAndTheWordsBeforeItAreShortened) {
    省略标签 label(Qt::ElideRight);
    label.show();
    const QString text = QStringLiteral("跟踪已暂停 · 用时 00:12.3");
    const QString tail = QStringLiteral(" · 用时 00:12.3");
    label.设置全文(text, tail.size());
    const QFontMetrics fm(label.font());
    struct Case {
        int width;
        QString shown;
    } cases[] = {
        {fm.horizontalAdvance(text) + 4, text},
        {fm.horizontalAdvance(QStringLiteral("跟踪已…") + tail) + 2, QStringLiteral("跟踪已…") + tail},
        {fm.horizontalAdvance(tail), tail},
    };
    for (const auto& c : cases) {
        label.resize(c.width, label.sizeHint().height());
        EXPECT_EQ(label.text(), c.shown) << c.width;
    }
    EXPECT_EQ(label.toolTip(), 纯文本提示(text));
    // Without a kept tail the end is cut, time and all.
    label.设置全文(text);
    label.resize(fm.horizontalAdvance(QStringLiteral("跟踪已暂停 · 用时 00:0…")), label.height());
    EXPECT_FALSE(label.text().endsWith(QStringLiteral("00:12.3")));
}

TEST(MediaSymbols, DrawnInThePalettesButtonTextAtAnyScale) {
    for (const auto scheme : {颜色方案::light, 颜色方案::dark}) {
        const QPalette pal = 香槟铜配色::窗口调色板(scheme);
        for (const auto kind : {媒体图标::播放, 媒体图标::暂停, 媒体图标::上一帧, 媒体图标::下一帧}) {
            const QIcon icon = 媒体图标绘制(kind, pal);
            for (const double dpr : {1.0, 2.0}) {
                for (const auto mode : {QIcon::Normal, QIcon::Disabled}) {
                    const QImage img = icon.pixmap(QSize(16, 16), dpr, mode).toImage();
                    EXPECT_EQ(img.size(), QSize(16, 16) * dpr);
                    // The strongest pixel is the colour of the group's button text.
                    const QColor want = pal.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                  QPalette::ButtonText);
                    int opaque = 0;
                    for (int y = 0; y < img.height(); ++y)
                        for (int x = 0; x < img.width(); ++x) {
                            const QColor c = img.pixelColor(x, y);
                            if (c.alpha() < 250) continue;
                            ++opaque;
                            EXPECT_LE(std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                                          std::abs(c.blue() - want.blue()), 6)
                                << int(kind) << " at " << x << "," << y;
                        }
                    EXPECT_GE(opaque, int(8 * dpr * dpr)) << int(kind);
                }
            }
        }
    }
}

TEST(Palette, NeutralColoursFollowTheSchemeAndAccentsStayFixed) {
    EXPECT_EQ(香槟铜配色::画布背景(颜色方案::light), QColor::fromRgb(0x1A1A1A));
    EXPECT_EQ(香槟铜配色::素材库背景(颜色方案::dark), QColor::fromRgb(0x252422));
    EXPECT_NE(香槟铜配色::主前景(颜色方案::light), 香槟铜配色::主前景(颜色方案::dark));
    EXPECT_EQ(调色板颜色方案(香槟铜配色::窗口调色板(颜色方案::dark)), 颜色方案::dark);
    EXPECT_EQ(调色板颜色方案(香槟铜配色::窗口调色板(颜色方案::light)), 颜色方案::light);
}

TEST(Selectors, ModeSegmentsCarryIdentifiersAndReportEveryPress) {
    素材卡稳定模式选择控件 control;
    std::vector<稳定模式> pressed;
    control.选择动作 = [&](稳定模式 m) { pressed.push_back(m); };
    auto* target = control.findChild<QAbstractButton*>("material-stability-mode-target");
    auto* global = control.findChild<QAbstractButton*>("material-stability-mode-global");
    ASSERT_TRUE(target && global);
    control.设置当前模式(稳定模式::disabled);
    EXPECT_FALSE(control.选中().has_value());
    control.设置当前模式(稳定模式::target);
    target->click();  // the selected one still reports
    global->click();
    EXPECT_EQ(pressed, (std::vector{稳定模式::target, 稳定模式::global}));
    EXPECT_EQ(control.选中(), 0);  // a press does not change the shown mode by itself
    control.设置已锁定(true);
    global->click();
    EXPECT_EQ(pressed.size(), 2u);
}

TEST(Selectors, PreviewPickersLockRules) {
    struct Case {
        bool a, b, locked;
    } cases[] = {{true, true, false}, {true, false, true}, {false, true, true}, {false, false, true}};
    for (const auto& c : cases) EXPECT_EQ(预览画面选择控件::计算锁定(c.a, c.b), c.locked);

    全局预览画面选择控件 global;
    std::vector<目标稳定预览模式> chosen;
    global.选择变更 = [&](目标稳定预览模式 m) { chosen.push_back(m); };
    global.设置有效RenderPlan(false);
    global.设置选择(目标稳定预览模式::稳定后);
    global.findChild<QAbstractButton*>("global-preview-stabilized")->click();
    global.findChild<QAbstractButton*>("global-preview-original")->click();
    EXPECT_EQ(chosen, (std::vector{目标稳定预览模式::原视频}));
    EXPECT_EQ(global.选中(), 1);  // still shows what the binding holds
    EXPECT_EQ(global.objectName(), "preview-display-mode-selector");
}

// A drop-down, a slider and a spin box in a scrolled panel: while the
// pointer only passes over them the wheel scrolls the panel and leaves their
// values alone; once one has the focus the wheel changes it.
TEST(WheelFocus, ControlsTakeTheWheelOnlyWithFocusAndOtherwiseThePanelScrolls) {
    QScrollArea area;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addSpacing(300);
    auto* combo = new QComboBox;
    combo->addItems({"1080P", "2K / 1440P", "4K"});
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    auto* spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(50);
    auto* other = new QSpinBox;  // somewhere to put the focus first
    for (QWidget* w : std::initializer_list<QWidget*>{combo, slider, spin, other}) {
        column->addWidget(w);
        仅聚焦时响应滚轮(w);
    }
    column->addSpacing(1200);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(360, 400);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(test::pumpUntil([&] { return area.isActiveWindow(); }, 10000));
    other->setFocus(Qt::OtherFocusReason);

    const auto value = [](QWidget* w) {
        if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex();
        if (auto* s = qobject_cast<QSlider*>(w)) return s->value();
        return qobject_cast<QSpinBox*>(w)->value();
    };
    QScrollBar* bar = area.verticalScrollBar();
    for (QWidget* w : std::initializer_list<QWidget*>{combo, slider, spin}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_EQ(w->focusPolicy(), Qt::StrongFocus);
        bar->setValue(0);
        const int before = value(w);
        // Two notches down over the control, which has no focus.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(test::turnWheel(w, QRectF(w->rect()).center(), QPoint(0, -120)));
        QApplication::processEvents();
        EXPECT_EQ(value(w), before) << "the wheel changed a control without focus";
        EXPECT_GT(bar->value(), 0) << "the panel did not scroll";
        EXPECT_TRUE(other->hasFocus()) << "the wheel took the focus";

        // With the focus the wheel is the control's.
        bar->setValue(0);
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::turnWheel(w, QRectF(w->rect()).center(), QPoint(0, -120)));
        QApplication::processEvents();
        EXPECT_NE(value(w), before);
        EXPECT_EQ(bar->value(), 0);
        other->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace
}  // namespace velmora
