/*
 * Turns the state of a parity experiment into the Chinese text shown for it: metric cells, summary
 * lines, status words and notes on frame rate. The functions read the state through its getters,
 * or take plain values, and return new strings, so they leave the state unchanged and need no
 * order of calls. Small helpers format the numbers, and most values that may not be finite come
 * out as a dash. A missing packet, summary or time record leads to an empty result rather than an
 * error.
 */
#include "experiments/state/PellmarkParity实验显示.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora::PellmarkParity实验显示 {

namespace {

constexpr const char* kDash = "—";

// The format must hold exactly one conversion for a double. Output beyond 95 characters is cut off
// by the buffer, which takes a value of about 90 digits to reach.
std::string fmt(const char* f, double v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
// A formatted number, or the dash when it is not finite.
std::string 或杠(const char* f, double v) { return std::isfinite(v) ? fmt(f, v) : kDash; }
std::string 整(int64_t v) { return std::to_string(v); }
std::string 是否(bool b) { return b ? "是" : "否"; }
std::string 文(std::string_view s) { return std::string(s); }
std::string 对(const std::string& a, const std::string& b) { return a + " / " + b; }
// A rounded size side in the shortest decimal form of a double ("960.0").
std::string 尺寸边(double v) {
    if (!std::isfinite(v)) return kDash;
    // Rounds to a whole number first, halves away from zero, so 959.5 becomes "960.0" and the
    // decimal is always zero.
    return fmt("%.1f", std::round(v));
}

}  // namespace

std::string 短名称(PellmarkParity性能实现模式 m) {
    using M = PellmarkParity性能实现模式;
    switch (m) {
        case M::stage44Gold: return "Stage 4.4 Gold";
        case M::previewOnly: return "仅预览节流";
        case M::uiOnly: return "仅界面节流";
        case M::lazyOnly: return "仅按需模型";
        case M::recoveryCacheOnly: return "仅恢复缓存";
        case M::safeCombined: return "Stage 4.4A.1 Safe";
        case M::stage44B: return "Stage 4.4B";
        case M::stage44C: return "Stage 4.4C Adaptive";
        case M::stage44C2: return "Stage 4.4C.2 Similarity半速";
    }
    // Reached when the value matches none of the cases above.
    return "";
}

std::vector<指标单元> 指标网格(const PellmarkParity实验状态& s) {
    const auto& packet = s.当前显示包();
    if (!packet || !packet->结果) return {};
    const PellmarkParity帧结果& R = *packet->结果;
    const PellmarkParity帧Trace& T = R.trace;
    const 小目标PlanarROI规划& P = packet->规划;
    // The user target and the search margin come from the plan the run began with, because the
    // packet's plan may have moved on since. Without an initial plan the packet's own stands in.
    const 小目标PlanarROI规划& Q = s.初始规划() ? *s.初始规划() : P;
    const PellmarkParity运行进度& G = s.运行信息();
    const auto& set = s.设置值();
    // May be empty. The cells below then show 0 for inliers, coverage and confidence, but a dash
    // for the reprojection residual.
    const auto& ev = R.选定证据;
    const cv::Rect2d& roi = R.工作ROI源坐标;
    std::string roiText = kDash;
    // A region without area keeps the dash. Otherwise the text reads like "x 10  y 20  300×200".
    if (roi.width > 0 && roi.height > 0) {
        roiText = fmt("x %.0f", roi.x) + fmt("  y %.0f", roi.y) + fmt("  %.0f", roi.width) + fmt("×%.0f", roi.height);
    }
    std::string gate = "未触发";
    // The fallback is tested first, so it wins over passed evidence when both flags are set.
    if (T.Affine几何回退) gate = "已回退：" + T.Affine几何回退原因;
    else if (T.Affine几何证据通过) gate = "通过";
    // An interpolated frame was not measured with a model of its own, so the model cell names the
    // endpoint model instead.
    const bool synthesized = R.样本类型() == PellmarkParity样本类型::synthesized;
    // Ratios are scaled by 100 for percent cells, so 0.5 reads "50.0%". The 96 MB limit is literal
    // text here and again in the state's log line for a prepared input, so the two must be changed
    // together.
    return {
        {"工作图尺寸", 尺寸边(P.工作尺寸.width) + "×" + 尺寸边(P.工作尺寸.height)},
        {"源帧尺寸", 尺寸边(P.源视觉尺寸.width) + "×" + 尺寸边(P.源视觉尺寸.height)},
        {"用户目标（源像素）",
         或杠("%.3f", Q.目标度量.源目标像素宽度) + "×" + 或杠("%.3f", Q.目标度量.源目标像素高度)},
        {"跟踪上下文倍率", "×" + 或杠("%.3f", Q.搜索边距倍数)},
        {"工作缩放", "×" + 或杠("%.3f", P.目标度量.工作缩放)},
        {"目标工作尺寸", 或杠("%.3f", P.目标度量.跟踪目标像素宽度) + "×" + 或杠("%.3f", P.目标度量.跟踪目标像素高度)},
        {"跟踪工作区（源像素）", roiText},
        {"工作区模式", set.启用动态ROI ? "动态跟随" : "固定对照"},
        {"跟踪方向", 文(显示名称(set.方向))},
        {"时间方向", 文(PTS说明(set.方向))},
        {"当前模型", synthesized ? "插值补帧（端点模型）" : 文(显示名称(R.模型))},
        {"样本类型", 文(显示名称(R.样本类型()))},
        {"模型来源", R.模型来源()},
        {"自适应状态", 文(显示名称(T.自适应采样状态))},
        {"全帧/测量原因", T.自适应采样启用 ? 文(显示名称(T.自适应全帧原因)) : "未启用"},
        {"原始/接受/保持",
         std::string(R.候选四边形 ? "有" : kDash) + " / 有 / " + 是否(R.状态 == PellmarkParity结果状态::held)},
        {"特征点", 整(R.特征.检测到) + "/" + 整(R.特征.跟踪输入) + "/" + 整(R.特征.有效) + "/" +
                       整(ev ? ev->内点数 : 0)},
        {"前后向误差（FB）", 或杠("%.3f", R.特征.平均FB误差)},
        {"光流误差（LK）", 或杠("%.3f", R.特征.平均LK误差)},
        {"覆盖率", 或杠("%.1f%%", (ev ? ev->覆盖率 : 0.0) * 100)},
        {"重投影残差", ev ? 或杠("%.3f", ev->重投影误差) : kDash},
        {"置信度", 或杠("%.3f", ev ? ev->整体置信度 : 0.0)},
        {"性能实现", 文(显示名称(set.性能实现模式))},
        {"参考帧年龄", 整(R.参考年龄)},
        {"锚点刷新", 是否(R.锚点刷新)},
        {"锚点次数", 整(R.锚点数量)},
        {"保持次数", 整(R.保持帧数)},
        {"恢复状态", 文(显示名称(R.Recovery状态))},
        {"恢复原因", R.Recovery原因.empty() ? kDash : R.Recovery原因},
        {"恢复置信度/延迟", 或杠("%.3f", R.Recovery置信度) + " / " + 整(R.Recovery延迟帧数) + "帧"},
        {"恢复尝试（局部/扩大/完整）",
         是否(R.局部Recovery尝试) + " / " + 是否(R.扩大Recovery尝试) + " / " + 是否(R.全源Recovery尝试)},
        {"工作区边缘距离", 或杠("%.1f px", R.工作区边缘距离)},
        {"源帧边缘距离", 或杠("%.1f px", R.源帧边缘距离)},
        {"工作区状态", 文(显示名称(R.ROI跟随状态))},
        {"工作区位移（源像素）", 对(或杠("%.3f", R.ROI位移.x), 或杠("%.3f", R.ROI位移.y))},
        {"重定位/重检测次数", 整(R.ROI重定位次数)},
        {"目标在工作区/源帧内", 对(是否(R.目标在工作区内), 是否(R.目标在源帧内))},
        {"特征尺度/离散度（MAD）", 对(或杠("%.3f", T.特征对尺度中位数), 或杠("%.3f", T.特征对尺度MAD))},
        {"几何尺度 X/Y", 对(或杠("%.3f", T.诊断尺度X), 或杠("%.3f", T.诊断尺度Y))},
        {"剪切/直角偏差", 对(或杠("%.3f", T.诊断剪切量), 或杠("%.3f", T.最大直角偏差))},
        {"Affine几何门", gate},
        {"形变证据（各向异性/剪切）", 对(或杠("%.3f", T.Affine各向异性证据), 或杠("%.3f", T.Affine剪切证据))},
        {"对边平行误差", 或杠("%.3f", T.对边平行误差)},
        {"原始/接受面积", 对(或杠("%.3f", T.Raw面积), 或杠("%.3f", T.Accepted面积))},
        {"尺度门控", 文(显示名称(T.Accepted尺度状态))},
        {"累计尺度趋势", 或杠("%.3f", T.尺度趋势累计对数变化) + " / " + 或杠("%.1f%%", T.尺度趋势方向一致率 * 100)},
        {"趋势证据帧数", 整(T.尺度趋势帧数) + " · " + (T.本帧接受新尺度 ? "接受" : "保持")},
        {"尺度门原因", T.Accepted尺度原因},
        {"锚点角点差", 或杠("%.3f", T.锚点角点差)},
        {"特征生命周期", 整(T.存活特征数) + "/" + 整(T.丢弃特征数) + "/" + 整(T.新增特征数)},
        {"网格覆盖/特征范围", 或杠("%.1f%%", T.网格占用率 * 100) + " / " + 或杠("%.3f", T.特征凸包面积)},
        {"工作缓存", 或杠("%.3f", G.当前工作缓存MB()) + " / 96 MB"},
        {"峰值缓存", 或杠("%.3f", G.峰值工作缓存MB()) + " MB"},
        {"分块", 整(G.当前分块序号) + " / " + 整(G.总分块数)},
        {"媒体进度", fmt("%.2f 秒", G.已处理媒体时长)},
        {"真实耗时", fmt("%.2f 秒", G.已运行秒数)},
        {"PTS 重复/遗漏/乱序", 整(G.PTS重复数) + "/" + 整(G.PTS遗漏数) + "/" + 整(G.PTS乱序数)},
    };
}

// Matches the label text exactly, so renaming one of these three cells in 指标网格 without changing it
// here silently drops its help.
std::string 指标说明(const std::string& 标签) {
    if (标签 == "前后向误差（FB）") return "FB：光流先向前再向后回算的像素误差。";
    if (标签 == "光流误差（LK）") return "LK：Lucas-Kanade 光流的像素误差。";
    if (标签 == "特征尺度/离散度（MAD）") return "MAD：特征对尺度相对中位数的离散度。";
    return "";
}

std::optional<std::string> PTS行(const PellmarkParity实验状态& s) {
    const auto& d = s.显示PTS诊断();
    if (!d) return std::nullopt;
    // A missing time and a time that is not finite both print as the dash.
    const auto t = [](std::optional<double> v) { return v ? 或杠("%.2f秒", *v) : std::string(kDash); };
    return "显示 PTS：视频 " + t(d->视频预览PTS) + " · 跟踪 " + t(d->跟踪结果PTS) + " · Overlay " + t(d->OverlayPTS) +
           " · 包 " + t(d->显示包PTS) + "；最大差 " + fmt("%.6f", d->最大偏差()) + " 秒 · " +
           (d->是否对齐() ? "一致" : "不一致");
}

std::string 全帧原因排行(const std::map<std::string, int64_t>& 计数) {
    // A map cannot be reordered by its values, so the pairs are copied into a vector for sorting.
    std::vector<std::pair<std::string, int64_t>> v(计数.begin(), 计数.end());
    // The map is ordered by text (bytewise, which is code-point order for UTF-8), so a stable sort by
    // count keeps equal counts in text order.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out;
    // With fewer than three reasons the list is just shorter, and an empty map gives an empty
    // string.
    for (size_t i = 0; i < v.size() && i < 3; ++i) {
        if (i > 0) out += "、";
        out += v[i].first + " " + 整(v[i].second);
    }
    return out;
}

std::vector<std::string> 摘要行(const PellmarkParity实验状态& s) {
    const auto& m = s.运行摘要();
    if (!m) return {};
    const PellmarkParity运行摘要& S = *m;
    std::vector<std::string> lines;
    lines.push_back("运行摘要：" + S.方向 + " · " + S.PTS方向说明 + " · " + S.运行模型 + " · 性能 " + S.性能实现模式 +
                    " · 有效 " + 整(S.有效帧数) + " · 保持 " + 整(S.保持帧数) + " · 丢失 " + 整(S.丢失帧数) +
                    " · 恢复尝试 " + 整(S.Recovery尝试次数) + " · 成功 " + 整(S.恢复成功次数) + " · 低频尺度变化 " +
                    或杠("%.3f", S.低频尺度摆幅) + " · 高频呼吸量 " + 或杠("%.3f", S.高频呼吸RMS) + " · 模型切换 " +
                    整(S.模型切换次数) + " · 后端 " + S.后端);
    lines.push_back("采样：源帧 " + 整(S.源帧数) + " · 真实测量 " + 整(S.真实测量帧数) + " · 插值补帧 " +
                    整(S.插值补帧数) + " · 实测约 " + 或杠("%.3f", S.实际测量FPS) + " fps · 抽样比 " +
                    或杠("%.1f%%", S.抽样比 * 100) + " · 全帧/半速/恢复 " + 整(S.全帧状态帧数) + "/" +
                    整(S.半速状态帧数) + "/" + 整(S.恢复全帧状态帧数));
    lines.push_back("调用：工作帧 " + 整(S.工作帧构建数) + " · 预览 " + 整(S.预览图像构建数) + " · 特征 " +
                    整(S.特征调用数) + " · LK " + 整(S.LK调用数) + " · 模型 " + 整(S.模型调用数) + " · 合成 " +
                    整(S.合成调用数));
    // The one optional line: it makes eight lines instead of seven when full-frame reasons were
    // counted.
    if (!S.全帧原因计数.empty()) lines.push_back("全帧原因 Top 3：" + 全帧原因排行(S.全帧原因计数));
    // Bytes to MB by 1024 × 1024, so 5242880 prints "5.000". Counts below 1, negative ones
    // included, show as zero.
    const double peak = S.峰值工作缓存字节数 < 1 ? 0.0 : static_cast<double>(S.峰值工作缓存字节数) / 1048576.0;
    lines.push_back("峰值工作缓存：" + 或杠("%.3f", peak) + " MB · 分块数：" + 整(S.分块数) + " · PTS 重复/遗漏/乱序：" +
                    整(S.PTS重复数) + "/" + 整(S.PTS遗漏数) + "/" + 整(S.PTS乱序数));
    // The first two times come from the run's summary. The user-visible time is taken by the state
    // itself when completion arrives, so it is read from there and prints 0.00 while unset.
    lines.push_back("耗时分层：核心 Tracker " + fmt("%.2f", S.核心Tracker耗时) + " 秒 · 后台任务 " +
                    fmt("%.2f", S.后台任务耗时) + " 秒 · 用户可见 " + fmt("%.2f", s.用户可见总耗时().value_or(0.0)) +
                    " 秒");
    lines.push_back("启动时序：首 Sample " + fmt("%.3f", S.首个Sample耗时) + " 秒 · 首 Chunk " +
                    fmt("%.3f", S.首个Chunk耗时) + " 秒 · 首 Tracker " + fmt("%.3f", S.首个Tracker耗时) +
                    " 秒 · 首显示包 " + fmt("%.3f", S.首个显示包耗时) + " 秒");
    lines.push_back("几何累计：Affine " + 整(S.Affine帧数) + " 帧 · Homography " + 整(S.Homography帧数) +
                    " 帧 · 最大剪切 " + 或杠("%.3f", S.最大剪切量) + " · 累计剪切变化 " + 或杠("%.3f", S.累计剪切变化) +
                    " · Chunk 等待 " + fmt("%.3f", S.TrackerStarvation总耗时) + " 秒");
    return lines;
}

std::pair<std::string, 状态色> 进度状态(const PellmarkParity实验状态& s) {
    const auto& r = s.当前结果();
    if (!r) return {s.是否运行中() ? "测试进行中" : "等待测试", 状态色::次要};
    // Indexed by the numeric value of the result status, so the order here must follow that enum,
    // whose values must stay within 0 to 3. Reordering the enum would change colours without a
    // compile error.
    static constexpr 状态色 colours[] = {状态色::绿, 状态色::橙, 状态色::黄, 状态色::红};
    return {文(显示名称(r->状态)), colours[static_cast<int>(r->状态)]};
}

std::string 百分比(double 进度) {
    const double v = 进度 * 100;
    // Tests the product, so a finite input that overflows when multiplied also gives the dash.
    // Nothing is clamped: 1.2 reads "120%".
    if (!std::isfinite(v)) return kDash;
    return std::to_string(static_cast<long long>(std::round(v))) + "%";
}

std::optional<std::string> 开始不可用原因(bool 运行中, bool 有素材, bool 有片段) {
    // The order sets the priority: a running test hides the other reasons, and missing media is
    // reported ahead of a missing segment.
    if (运行中) return "正在运行";
    if (!有素材) return "未选择素材";
    if (!有片段) return "未设置目标框或初始化时间";
    return std::nullopt;
}

std::string 运行状态文本(const PellmarkParity实验状态& s) {
    // The order matters because an error can be recorded while a run goes on, or on completion
    // when the last packet falls short. Such runs still read as tracking or complete; the stopped
    // text needs an error with neither flag set.
    if (s.是否运行中()) return "状态：跟踪中";
    if (s.是否已完成()) return "状态：完成";
    if (s.最后错误()) return "状态：已停止";
    return "状态：待开始";
}

std::string 片段选项(const 跟踪片段模型& 片段) {
    // Six characters keep the option short; a shorter id is used whole.
    const std::string id = 片段.id.text().substr(0, 6);
    const std::string time = 片段.初始化时间 ? 或杠("%.2f秒", *片段.初始化时间) : std::string(kDash);
    return id + " · " + time;
}

bool 固定帧率(std::optional<double> 帧率) {
    // Written as !(x > 0) to turn away zero and negative rates along with unknown ones.
    if (!帧率 || !std::isfinite(*帧率) || !(*帧率 > 0)) return false;
    // The bounds themselves do not count as fixed: 30 gives true, while 50, 59.94 and 70 give
    // false.
    return *帧率 < 50 || *帧率 > 70;
}

std::string 采样说明(std::optional<double> 帧率) {
    // Past this line the rate is known to hold a value, since 固定帧率 returns false without one. A
    // rate of 30 then reads "30.0fps", and 60 takes the general note here.
    if (!固定帧率(帧率)) return "按真实 PTS 调度；30fps 素材保持全帧";
    return "当前素材约" + fmt("%.1f", *帧率) + "fps，自适应采样不会启用";
}

}  // namespace velmora::PellmarkParity实验显示
