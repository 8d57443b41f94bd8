#pragma once
// Decides, frame by frame, whether a parity run on a 60 fps source really
// measures a frame or fills it in from its measured neighbours: full rate at
// the start, half rate only after a series of healthy, low-risk
// measurements, and back to full rate for a cool-down after any unhealthy or
// risky one. Owned by one run; a plain value.

#include <cstdint>
#include <optional>

#include "tracking/parity/PellmarkParity帧结果.h"
#include "tracking/parity/PellmarkParity配置.h"

namespace velmora {

struct PellmarkParity采样决策 {
    bool 是否真实测量 = true;
    PellmarkParity自适应采样状态 状态 = PellmarkParity自适应采样状态::fullRate;
    PellmarkParity自适应全帧原因 主要原因 = PellmarkParity自适应全帧原因::未启用;
    friend bool operator==(const PellmarkParity采样决策&, const PellmarkParity采样决策&) = default;
};

struct PellmarkParity自适应采样器 {
    PellmarkParity配置 配置;
    PellmarkParity自适应采样状态 状态 = PellmarkParity自适应采样状态::fullRate;
    bool 是否适用60fps = false;
    int64_t 已接收源样本数 = 0;
    int64_t 连续健康测量数 = 0;
    int64_t 冷却剩余帧数 = 0;
    std::optional<double> 上次测量PTS;
    std::optional<double> 上次源PTS;
    std::optional<点> 上次中心;
    double 上次中心速度 = 0;
    int64_t 启动剩余帧数 = 0;

    explicit PellmarkParity自适应采样器(PellmarkParity配置 配置);

    bool 采样生效() const { return 是否启用() && 是否适用60fps; }
    void 记录源帧(std::optional<double> 源帧率, double PTS);
    PellmarkParity采样决策 决策(double PTS) const;
    bool 应测量(double PTS) const { return 决策(PTS).是否真实测量; }
    void 记录初始化测量(std::optional<点> 中心, double PTS);
    void 记录测量结果(const PellmarkParity帧结果& 帧结果);
    void 记录未测量帧();

    // Whether a measurement passes every health test (exposed for tests).
    bool 是否健康(const PellmarkParity帧结果& 帧结果) const;

private:
    bool 是否启用() const;
};

}  // namespace velmora
