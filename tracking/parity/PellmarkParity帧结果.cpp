/*
 * Builds the baseline diagnostic trace of a frame from its box and its reference-to-current
 * transform, and runs the recovery state machine. A core result comes first and sets the failure
 * count; the start calls then mark the search stage, and success or the closing call settles the
 * state. With recovery disabled, the start and success calls change nothing.
 */
#include "tracking/parity/PellmarkParity帧结果.h"

#include <algorithm>

namespace velmora {

PellmarkParity帧Trace PellmarkParity帧Trace::基础Trace(const 跟踪工作帧& 帧, const std::string& 方向,
                                                       const PellmarkParity矩阵& 参考到当前,
                                                       const PellmarkParity四边形& 四边形, PellmarkParity结果状态 状态,
                                                       PellmarkParity模型 模型, int64_t 参考年龄, double 处理耗时,
                                                       bool 保持上一可靠框, int64_t 跟踪输入数) {
    PellmarkParity帧Trace t;
    t.源PTS = 帧.当前时间;
    t.方向 = 方向;
    t.帧编号 = 帧.帧编号;
    t.选定模型 = std::string(显示名称(模型));
    t.参考到当前 = 参考到当前.值;
    // One box serves as accepted and displayed; Raw四边形 stays empty, although the raw centre below
    // is filled from this box.
    t.Accepted四边形 = 四边形;
    t.Displayed四边形 = 四边形;
    const 点 c = 四边形.中心();
    t.Raw中心X = t.Accepted中心X = c.x;
    t.Raw中心Y = t.Accepted中心Y = c.y;
    t.Accepted面积 = 四边形.面积();
    t.累积尺度 = 参考到当前.平均尺度();
    t.旋转弧度 = 参考到当前.旋转弧度();
    t.透视强度 = 参考到当前.透视强度();
    t.跟踪输入数 = 跟踪输入数;
    t.参考年龄 = 参考年龄;
    t.保持上一可靠框 = 保持上一可靠框;
    t.状态 = 状态;
    t.处理耗时 = 处理耗时;
    return t;
}

PellmarkParityRecovery状态机::PellmarkParityRecovery状态机(bool 启用, int64_t 最大保持帧数)
    : 启用_(启用), 最大保持帧数_(std::max<int64_t>(0, 最大保持帧数)) {}

// Only valid clears the count, so lowConfidence is a failure too; with recovery disabled it ends
// as lost.
void PellmarkParityRecovery状态机::记录核心结果(PellmarkParity结果状态 s) {
    if (s == PellmarkParity结果状态::valid) {
        连续失败帧数_ = 0;
        状态_ = PellmarkParityRecovery状态::tracking;
        return;
    }
    if (启用_) {
        连续失败帧数_ += 1;
        状态_ = PellmarkParityRecovery状态::degraded;
    } else {
        状态_ = s == PellmarkParity结果状态::held ? PellmarkParityRecovery状态::held : PellmarkParityRecovery状态::lost;
    }
}

void PellmarkParityRecovery状态机::开始局部恢复() {
    if (启用_) 状态_ = PellmarkParityRecovery状态::recoveringLocal;
}

void PellmarkParityRecovery状态机::开始扩大恢复() {
    if (启用_) 状态_ = PellmarkParityRecovery状态::recoveringExpanded;
}

void PellmarkParityRecovery状态机::恢复成功() {
    if (!启用_) return;
    状态_ = PellmarkParityRecovery状态::recovered;
    连续失败帧数_ = 0;
}

void PellmarkParityRecovery状态机::结束恢复(PellmarkParity结果状态 s, bool 可保持) {
    // The count is compared strictly: with a limit of 3, failures 1 to 3 can be held and the
    // fourth is lost.
    if (启用_) {
        状态_ = (!可保持 || 连续失败帧数_ > 最大保持帧数_) ? PellmarkParityRecovery状态::lost
                                                          : PellmarkParityRecovery状态::held;
    } else {
        状态_ = (可保持 && s == PellmarkParity结果状态::held) ? PellmarkParityRecovery状态::held
                                                               : PellmarkParityRecovery状态::lost;
    }
}

}  // namespace velmora
