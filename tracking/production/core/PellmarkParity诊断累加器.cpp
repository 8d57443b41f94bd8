#include "tracking/production/core/PellmarkParity诊断累加器.h"

#include <algorithm>
#include <cmath>

#include "tracking/parity/PellmarkParityOpenCV.h"
#include "tracking/parity/PellmarkParity尺度门.h"

namespace velmora {

namespace {

bool 有效(PellmarkParity结果状态 s) {
    return s == PellmarkParity结果状态::valid || s == PellmarkParity结果状态::lowConfidence;
}

}  // namespace

void PellmarkParity诊断累加器::中心极值(const PellmarkParity帧Trace& t) {
    if (std::isfinite(t.Accepted中心X)) {
        中心X最小 = std::min(中心X最小, t.Accepted中心X);
        中心X最大 = std::max(中心X最大, t.Accepted中心X);
    }
    if (std::isfinite(t.Accepted中心Y)) {
        中心Y最小 = std::min(中心Y最小, t.Accepted中心Y);
        中心Y最大 = std::max(中心Y最大, t.Accepted中心Y);
    }
}

void PellmarkParity诊断累加器::记录帧结果(const PellmarkParity帧结果& r) {
    ++结果帧数;
    轨迹.push_back(r.trace);
    const auto& t = r.trace;
    if (r.样本类型() == PellmarkParity样本类型::synthesized) {
        ++插值补帧数;
        if (r.状态 == PellmarkParity结果状态::held) ++保持帧数;
        else if (r.状态 == PellmarkParity结果状态::lost) ++丢失帧数;
        else {
            ++有效帧数;
            面积总数 += r.显示四边形.面积();
            中心极值(t);
        }
        return;
    }
    ++真实测量帧数;
    Recovery尝试次数 += r.Recovery尝试;
    局部Recovery尝试次数 += r.局部Recovery尝试;
    扩大Recovery尝试次数 += r.扩大Recovery尝试;
    全源Recovery尝试次数 += r.全源Recovery尝试;
    if (r.Recovery成功) ++恢复成功次数;
    else if (r.Recovery尝试) ++恢复失败次数;
    最大Recovery延迟帧数 = std::max(最大Recovery延迟帧数, r.Recovery延迟帧数);
    if (std::isfinite(t.诊断剪切量)) 最大剪切量 = std::max(最大剪切量, std::fabs(t.诊断剪切量));
    if (t.选定模型 == 显示名称(PellmarkParity模型::affine)) ++Affine帧数;
    if (t.选定模型 == 显示名称(PellmarkParity模型::homography)) ++Homography帧数;
    if (std::isfinite(t.剪切变化量)) {
        累计剪切变化 += std::max(t.剪切变化量, 0.0);
        最大剪切变化量 = std::max(最大剪切变化量, t.剪切变化量);
    }
    if (std::isfinite(t.处理耗时)) 最大处理耗时 = std::max(最大处理耗时, t.处理耗时);
    if (r.状态 == PellmarkParity结果状态::held) {
        ++保持帧数;
    } else if (r.状态 == PellmarkParity结果状态::lost) {
        ++丢失帧数;
    } else if (有效(r.状态)) {
        ++有效帧数;
        平均特征总数 += static_cast<double>(r.特征.有效);
        面积总数 += r.显示四边形.面积();
        const std::string name(显示名称(r.模型));
        ++模型帧数[name];
        if (上一个模型 && *上一个模型 != name) ++模型切换次数;
        上一个模型 = name;
        if (r.选定证据) {
            内点比例总数 += r.选定证据->内点比例;
            ++内点比例样本数;
        }
        const double scale = std::sqrt(std::max(t.初始面积相对值, 1e-9));
        if (std::isfinite(scale)) 尺度样本.push_back(scale);
        中心极值(t);
        if (t.Accepted尺度状态 == PellmarkParity尺度门结果::held) ++Accepted尺度保持帧数;
        if (std::isfinite(t.特征对尺度MAD)) {
            特征对尺度MAD总数 += t.特征对尺度MAD;
            ++特征对尺度MAD样本数;
        }
        初始面积相对变化 = t.初始面积相对值 - 1;
    }
    锚点数 = std::max(锚点数, r.锚点数量);
}

void PellmarkParity诊断累加器::记录真实测量(const PellmarkParity帧Trace& trace) {
    ++结果帧数;
    ++真实测量帧数;
    轨迹.push_back(trace);
}

PellmarkParity自适应采样状态 PellmarkParity诊断累加器::记录采样状态(PellmarkParity自适应采样状态 s) {
    switch (s) {
        case PellmarkParity自适应采样状态::fullRate:
        case PellmarkParity自适应采样状态::candidateForHalfRate: ++全帧状态帧数; break;
        case PellmarkParity自适应采样状态::halfRate: ++半速状态帧数; break;
        case PellmarkParity自适应采样状态::cooldownFullRate:
            ++恢复全帧状态帧数;
            ++冷却状态帧数;
            break;
    }
    return s;
}

void PellmarkParity诊断累加器::记录采样决策(const PellmarkParity采样决策& d) {
    ++采样决策次数;
    if (d.是否真实测量) ++全帧原因计数[std::string(显示名称(d.主要原因))];
}

void PellmarkParity诊断累加器::记录工作帧构建(bool 含预览) {
    ++工作帧构建数;
    if (含预览) ++预览图像构建数;
}

void PellmarkParity诊断累加器::记录核心调用(bool 仅特征检测) {
    ++特征调用数;
    if (!仅特征检测) {
        ++LK调用数;
        ++模型调用数;
    }
}

PellmarkParity运行摘要 PellmarkParity诊断累加器::生成运行摘要(
    int64_t 总帧数, PellmarkParity方向 方向, PellmarkParity运行模型 运行模型, const PellmarkParity运行进度& p,
    PellmarkParity性能实现模式 模式, std::vector<PellmarkParity分块时间线> 分块时间线, int64_t 源帧数,
    const std::map<std::string, int64_t>& 全帧原因, const 运行时间& 时间, const 调用计数& 计数) {
    核心Tracker耗时 = std::max(时间.核心Tracker耗时, 0.0);
    const auto scale = PellmarkParity尺度诊断结果::分析(尺度样本, 1.0 / 30);
    低频尺度摆幅 = scale.低频幅度;
    高频呼吸RMS = scale.高频呼吸RMS;

    PellmarkParity运行摘要 s;
    s.方向 = std::string(显示名称(方向));
    s.PTS方向说明 = std::string(PTS说明(方向));
    s.总帧数 = std::max(总帧数, 结果帧数);
    s.有效帧数 = 有效帧数;
    s.保持帧数 = 保持帧数;
    s.丢失帧数 = 丢失帧数;
    s.锚点数 = 锚点数;
    s.平均特征数 = 有效帧数 >= 1 ? 平均特征总数 / static_cast<double>(有效帧数) : 0;
    s.平均面积 = 有效帧数 >= 1 ? 面积总数 / static_cast<double>(有效帧数) : 0;
    s.平均内点比例 = 内点比例样本数 > 0 ? 内点比例总数 / static_cast<double>(内点比例样本数) : 0;
    s.最大处理耗时 = 最大处理耗时;
    s.核心Tracker耗时 = 核心Tracker耗时;
    s.后台任务耗时 = 时间.后台任务耗时;
    s.后端 = PellmarkParityOpenCV::版本();
    s.运行模型 = std::string(显示名称(运行模型));
    s.性能实现模式 = std::string(显示名称(模式));
    s.模型帧数 = 模型帧数;
    s.模型切换次数 = 模型切换次数;
    s.初始面积相对变化 = 初始面积相对变化;
    s.低频尺度摆幅 = 低频尺度摆幅;
    s.高频呼吸RMS = 高频呼吸RMS;
    s.中心X变化范围 = std::isfinite(中心X最大) && std::isfinite(中心X最小) ? 中心X最大 - 中心X最小 : 0;
    s.中心Y变化范围 = std::isfinite(中心Y最大) && std::isfinite(中心Y最小) ? 中心Y最大 - 中心Y最小 : 0;
    s.Accepted尺度保持帧数 = Accepted尺度保持帧数;
    s.特征对尺度MAD均值 = 特征对尺度MAD样本数 > 0 ? 特征对尺度MAD总数 / static_cast<double>(特征对尺度MAD样本数) : 0;
    s.峰值工作缓存字节数 = p.峰值工作缓存字节数;
    s.分块数 = p.总分块数;
    s.PTS重复数 = p.PTS重复数;
    s.PTS遗漏数 = p.PTS遗漏数;
    s.PTS乱序数 = p.PTS乱序数;
    s.实际运行耗时 = p.已运行秒数;
    s.实际媒体时长 = p.已处理媒体时长;
    s.Recovery尝试次数 = Recovery尝试次数;
    s.局部Recovery尝试次数 = 局部Recovery尝试次数;
    s.扩大Recovery尝试次数 = 扩大Recovery尝试次数;
    s.全源Recovery尝试次数 = 全源Recovery尝试次数;
    s.恢复成功次数 = 恢复成功次数;
    s.恢复失败次数 = 恢复失败次数;
    s.最大Recovery延迟帧数 = 最大Recovery延迟帧数;
    s.最大剪切量 = 最大剪切量;
    s.Affine帧数 = Affine帧数;
    s.Homography帧数 = Homography帧数;
    s.累计剪切变化 = 累计剪切变化;
    s.最大剪切变化量 = 最大剪切变化量;
    s.首个Sample耗时 = 时间.首个Sample耗时;
    s.首个Chunk耗时 = 时间.首个Chunk耗时;
    s.首个Tracker耗时 = 时间.首个Tracker耗时;
    s.首个显示包耗时 = 时间.首个显示包耗时;
    s.TrackerStarvation总耗时 = 时间.TrackerStarvation总耗时;
    s.最大TrackerStarvation = 时间.最大TrackerStarvation;
    s.分块时间线 = std::move(分块时间线);
    s.源帧数 = std::max(源帧数, 结果帧数);
    s.真实测量帧数 = 真实测量帧数;
    s.插值补帧数 = 插值补帧数;
    s.实际测量FPS = p.已处理媒体时长 > 0 ? static_cast<double>(真实测量帧数) / p.已处理媒体时长 : 0;
    s.抽样比 = 结果帧数 < 1 ? 1.0 : static_cast<double>(真实测量帧数) / static_cast<double>(结果帧数);
    s.全帧状态帧数 = 全帧状态帧数;
    s.半速状态帧数 = 半速状态帧数;
    s.恢复全帧状态帧数 = 恢复全帧状态帧数;
    s.冷却状态帧数 = 冷却状态帧数;
    s.全帧原因计数 = 全帧原因.empty() ? 全帧原因计数 : 全帧原因;
    s.采样决策次数 = std::max(计数.采样决策次数, 采样决策次数);
    s.工作帧构建数 = std::max(计数.工作帧构建数, 工作帧构建数);
    s.预览图像构建数 = std::max(计数.预览图像构建数, 预览图像构建数);
    s.特征调用数 = std::max(计数.特征调用数, 特征调用数);
    s.LK调用数 = std::max(计数.LK调用数, LK调用数);
    s.模型调用数 = std::max(计数.模型调用数, 模型调用数);
    s.合成调用数 = std::max(计数.合成调用数, 合成调用数);
    return PellmarkParity运行摘要::归一化(std::move(s));
}

}  // namespace velmora
