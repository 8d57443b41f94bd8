/*
 * Carries a run's output from its producer to whoever reads the stream. An event holds one
 * alternative of a variant, so a reader branches on the type it finds: the engine's loop turns
 * packets into live frames, while the ending event brings the traces from which the final result
 * is built. A packet takes its number and time from its working frame, so these start out in
 * agreement.
 */
#pragma once
// What a parity run stream emits: one displayable frame with its result, the
// run events, and the comparison of the times on screen at one moment.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/uuid.h"
#include "tracking/parity/PellmarkParity帧结果.h"
#include "tracking/parity/PellmarkParity运行摘要.h"
#include "tracking/production/core/PellmarkParity运行进度.h"
#include "tracking/production/core/小目标PlanarROI规划.h"

namespace velmora {

struct PellmarkParity显示包 {
    Uuid 运行ID;
    Uuid 素材ID;
    std::optional<Uuid> 目标ID;
    int64_t 帧编号 = 0;
    double PTS = 0;
    跟踪工作帧 帧;
    std::optional<PellmarkParity帧结果> 结果;
    cv::Rect2d 目标;
    小目标PlanarROI规划 规划;
    PellmarkParity运行进度 运行信息;

    // 帧编号 and PTS are read from the parameter 帧 before it is moved into the member. This relies on
    // members being initialized in declaration order, where both stand before 帧.
    PellmarkParity显示包(Uuid 运行ID, Uuid 素材ID, std::optional<Uuid> 目标ID, 跟踪工作帧 帧,
                        std::optional<PellmarkParity帧结果> 结果, cv::Rect2d 目标, 小目标PlanarROI规划 规划,
                        PellmarkParity运行进度 运行信息)
        : 运行ID(运行ID),
          素材ID(素材ID),
          目标ID(目标ID),
          帧编号(帧.帧编号),
          PTS(帧.当前时间),
          帧(std::move(帧)),
          结果(std::move(结果)),
          目标(目标),
          规划(std::move(规划)),
          运行信息(运行信息) {}

    double 帧时间() const { return 帧.当前时间; }
    std::optional<double> 结果PTS() const {
        return 结果 ? std::optional<double>(结果->当前时间) : std::nullopt;
    }
};

struct PellmarkParity显示PTS诊断 {
    double 视频预览PTS = 0;
    std::optional<double> 跟踪结果PTS;
    std::optional<double> OverlayPTS;
    double 显示包PTS = 0;

    double 最大偏差() const;
    // A missing result or overlay time does not count against alignment, while a gap of 1e-8 s
    // already does.
    bool 是否对齐() const { return 最大偏差() <= 1e-9; }
    friend bool operator==(const PellmarkParity显示PTS诊断&, const PellmarkParity显示PTS诊断&) = default;
};

struct PellmarkParity运行事件 {
    struct 准备 {
        跟踪工作帧 帧;
        cv::Rect2d 目标;
        小目标PlanarROI规划 规划;
        int64_t 预计总帧数 = 0;
        PellmarkParity运行进度 运行信息;
    };
    struct 结果 {
        PellmarkParity帧结果 帧结果;
        int64_t 当前序号 = 0;
        int64_t 预计总帧数 = 0;
        PellmarkParity运行进度 运行信息;
    };
    struct 显示包 {
        PellmarkParity显示包 包;
    };
    struct 完成 {
        PellmarkParity运行摘要 摘要;
        std::vector<PellmarkParity帧Trace> 诊断轨迹;
        PellmarkParity运行进度 运行信息;
    };
    struct 失败 {
        std::string 消息;
    };
    std::variant<准备, 结果, 显示包, 完成, 失败> 内容;
};

}  // namespace velmora
