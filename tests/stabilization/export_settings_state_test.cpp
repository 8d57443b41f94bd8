/*
 * Checks that the export settings state turns each update into a snapshot and signals the change,
 * keeping the given fill ratio while the effective one is capped at 1.2.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "stabilization/state/导出稳定配置状态.h"

using namespace velmora;

TEST(ExportSettingsState, PublishesEveryUpdateAsGiven) {
    导出稳定配置状态 state;
    EXPECT_EQ(state.快照(), 稳定配置快照{});
    int notified = 0;
    QObject context;
    QObject::connect(&state.notifier(), &Notifier::changed, &context, [&](int field) {
        EXPECT_EQ(field, 导出稳定配置状态::快照字段);
        ++notified;
    });
    state.更新快照(目标稳定分量开关::默认, 目标稳定防抖模式::标准, 1.5);
    EXPECT_EQ(state.快照().固定边缘填充倍率, 1.5);  // stored unchanged; limited where applied
    EXPECT_EQ(state.快照().有效固定边缘填充倍率(), 1.2);
    EXPECT_EQ(state.快照().稳定质量, "standard");
    EXPECT_FALSE(state.快照().透视稳定);
    // Repeating identical values still notifies, hence two signals.
    state.更新快照(目标稳定分量开关::默认, 目标稳定防抖模式::标准, 1.5);
    EXPECT_EQ(notified, 2);
}
