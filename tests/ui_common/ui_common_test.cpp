// Shared view pieces: time texts, the appearance preference and palette,
// and the segmented selectors' identifiers and press rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QAbstractButton>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/common/全局预览画面选择控件.h"
#include "ui/common/时间码格式化工具.h"
#include "ui/common/界面外观选择.h"
#include "ui/common/素材卡稳定模式选择控件.h"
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

}  // namespace
}  // namespace velmora
