#include "export/Stage62正式导出引擎.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include <QString>

#include "export/WholeFrame正式导出变换提供器.h"
#include "export/导出输出尺寸解析器.h"
#include "export/导出固定帧率转换器.h"
#include "export/导出帧变换提供器.h"
#include "export/导出帧流水线.h"
#include "export/导出成片回读器.h"
#include "export/导出目标文件.h"
#include "export/导出视频帧读取器.h"
#include "export/导出视频方向信息.h"
#include "export/导出错误.h"
#include "export/导出最终画面缩放器.h"
#include "export/离线稳定渲染器.h"
#include "export/稳定视频流式写入会话.h"
#include "model/稳定模式.h"
#include "platform/log.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "wholeframe/core/WholeFrame正式导出资格.h"

namespace velmora {

namespace {

using clock = std::chrono::steady_clock;

double 秒数(clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The export window a target job's binding names, or none for a job without binding.
std::optional<视频时间范围> 检查目标任务(const 导出任务& 任务) {
    const auto& results = 任务.跟踪结果数组();
    if (results.empty()) 抛出导出错误(导出错误::缺少轨迹);
    const auto& 片段ID = 任务.片段ID();
    const auto& 多段 = 任务.多段片段ID数组();
    const auto& 范围 = 任务.源导出范围();
    const auto 窗口有效 = [&] {
        return std::isfinite(范围->开始时间) && std::isfinite(范围->结束时间) && 范围->开始时间 < 范围->结束时间;
    };
    if (片段ID && 范围 && !多段) {
        const 跟踪结果& r = results.front();
        if (results.size() != 1 || r.片段ID() != *片段ID || r.素材ID() != 任务.素材ID() || !r.是否完整() || !窗口有效())
            抛出导出错误(导出错误::身份不匹配);
        return 范围;
    }
    if (多段 && 范围 && !片段ID) {
        const std::set<Uuid> unique(多段->begin(), 多段->end());
        if (多段->size() < 2 || *多段 != 导出跟踪结果片段ID列表(results) || unique.size() != 多段->size() ||
            !导出跟踪结果按开始时间有序(results) || !导出跟踪结果全部属于任务(results, 任务) || !窗口有效())
            抛出导出错误(导出错误::身份不匹配);
        return 范围;
    }
    if (!片段ID && !多段 && !范围) return std::nullopt;
    抛出导出错误(导出错误::范围无效);
}

// A whole-frame job: no target binding, a sample window exactly when its plan
// was made for a chosen range (and that window still describes the plan), a
// plan that may drive its material's export, and strictly increasing frame times.
void 检查全局任务(const 导出任务& 任务) {
    const auto refuse = [] { 抛出导出错误(导出错误::身份不匹配); };
    if (!任务.跟踪结果数组().empty() || 任务.片段ID() || 任务.多段片段ID数组() || 任务.源导出范围()) refuse();
    const WholeFrameRenderPlan& plan = *任务.全局RenderPlan();
    const auto& selection = 任务.全局导出Sample范围();
    if (plan.identity.analysisRangeRevision ? !selection || !selection->匹配计划(plan) : selection.has_value())
        refuse();
    if (plan.frames.empty() ||
        !WholeFrame正式导出资格::是否合格(稳定模式::global, 任务.素材ID(), std::optional<WholeFrameRenderPlan>(plan)))
        refuse();
    std::vector<MediaTime> times;
    times.reserve(plan.frames.size());
    for (const auto& f : plan.frames) times.push_back(f.pts.mediaTime());
    if (!导出时间严格递增(times)) refuse();
}

// The plan's frames are the source samples the export decodes, one for one:
// the same count, consecutive source indexes from the window's first, and
// the same instants in the same epoch. A plan of the whole clip starts at
// sample 0 and covers every sample.
void 检查全局帧对齐(const 导出任务& 任务, const std::vector<MediaTime>& 源样本时间) {
    const WholeFrameRenderPlan& plan = *任务.全局RenderPlan();
    const auto& selection = 任务.全局导出Sample范围();
    const auto& frames = plan.frames;
    bool ok = frames.size() == 源样本时间.size() &&
              导出全局帧与源样本对齐(WholeFrameExportFramePositions(plan),
                                     selection ? selection->firstSourceSampleIndex : 0, 源样本时间);
    if (!selection)
        ok = ok && !frames.empty() && frames.front().sourceSampleIndex == 0 &&
             static_cast<int64_t>(frames.size()) == frames.back().sourceSampleIndex + 1;
    if (!ok) 抛出导出错误(导出错误::身份不匹配);
}

// Each side truncated, rounded down to an even number, at least 2.
double 渲染边长(double v) {
    const double t = std::floor(v);
    const double even = t - std::fmod(t, 2.0);
    return even > 2 ? even : 2;
}

}  // namespace

Stage62正式导出引擎::Stage62正式导出引擎(进度回调类型 进度回调) : 进度回调_(std::move(进度回调)) {}

void Stage62正式导出引擎::取消() { 已取消_.cancel(); }

std::optional<int64_t> Stage62正式导出引擎::平均码率(const 导出任务& 任务) {
    const auto& 码率 = 任务.输出配置().码率;
    if (!码率.是自定义()) return std::nullopt;
    return static_cast<int64_t>(码率.兆比特每秒() * 1000000);
}

void Stage62正式导出引擎::报告进度(导出任务状态 阶段, int64_t 已处理, int64_t 总数, const MediaTime& 当前PTS, double D,
                                   double S) const {
    const double F =
        总数 >= 1 ? std::clamp(static_cast<double>(已处理) / static_cast<double>(总数), 0.0, 1.0) : 0.0;
    const double T = D > 0 && std::isfinite(D) && 当前PTS.isNumeric()
                         ? std::clamp((当前PTS.seconds() - S) / D, 0.0, 1.0)
                         : F;
    if (进度回调_) 进度回调_(导出进度{已处理, 总数, 当前PTS, std::max(F, T), 阶段});
}

void Stage62正式导出引擎::导出(const 导出任务& 任务) {
    const auto start = clock::now();
    最后耗时_ = {};
    try {
        执行(任务);
    } catch (const 导出异常& e) {
        logInfo(logCategory("export"), "export of %s ended: %s", 任务.素材ID().text().c_str(), e.what());
        最后耗时_.总秒 = 秒数(start, clock::now());
        throw;
    }
    最后耗时_.总秒 = 秒数(start, clock::now());
}

void Stage62正式导出引擎::执行(const 导出任务& 任务) {
    const auto t0 = clock::now();
    const 导出配置& 配置 = 任务.输出配置();
    // Options, container and target.
    配置.校验();
    const QString ext = QString::fromStdString(任务.目标URL().extension().string()).toLower();
    if (ext != QStringLiteral(".") + QString::fromUtf8(文件扩展名(配置.容器).data())) 抛出导出错误(导出错误::写文件失败);
    检查导出目标(任务.目标URL(), 任务.源URL());

    // The job agrees with itself.
    std::optional<视频时间范围> 窗口;
    if (任务.是全局任务())
        检查全局任务(任务);
    else
        窗口 = 检查目标任务(任务);

    报告进度(导出任务状态::准备, 0, 0, MediaTime::zero(), 0, 0);

    // The source, its window and the export's time frame.
    导出视频帧读取器 reader(任务.源URL(), 窗口, 任务.全局导出Sample范围(), 已取消_);
    const MediaTime 资源时长 = reader.资源时长();
    if (窗口 && (!(窗口->开始时间 >= 0) || !(窗口->结束时间 <= 资源时长.seconds() + 1e-6)))
        抛出导出错误(导出错误::范围无效);
    double S = 0, D = 资源时长.seconds();
    MediaTime 开始时间 = MediaTime::zero();
    const auto& range = reader.已解析真实Sample范围();
    if (任务.是全局任务() && range) {
        S = range->resolvedStartPTS.seconds();
        D = (range->resolvedEndExclusivePTS - range->resolvedStartPTS).seconds();
        开始时间 = range->resolvedStartPTS;
    } else if (窗口) {
        S = 窗口->开始时间;
        D = 窗口->结束时间 - 窗口->开始时间;
        开始时间 = MediaTime::fromSeconds(S, 600);
    }
    报告进度(导出任务状态::读取中, 0, 0, 开始时间, D, S);
    if (已取消_.isCancelled()) 抛出导出错误(导出错误::用户取消);

    // Geometry.
    const auto 首帧 = reader.探测首帧();
    const 导出视频方向信息 geometry = 导出视频方向信息::读取(reader.视频轨道(), 首帧.尺寸);
    const 导出像素尺寸 display = geometry.显示尺寸();
    if (!std::isfinite(display.宽) || !std::isfinite(display.高) || display.宽 > (1 << 24) || display.高 > (1 << 24))
        抛出导出错误(导出错误::编码尺寸不支持);
    const double 渲染宽 = 渲染边长(display.宽), 渲染高 = 渲染边长(display.高);
    const 导出尺寸 输出 = 导出输出尺寸解析器::解析(配置.分辨率, display.宽, display.高);
    const double 内容宽 = std::max(1.0, display.宽), 内容高 = std::max(1.0, display.高);

    // The per-frame matrices, from a plan made for this picture size or from the trajectory.
    std::unique_ptr<导出帧变换提供器> provider;
    if (任务.是全局任务()) {
        const WholeFrameSize& planned = 任务.全局RenderPlan()->displaySize;
        if (!(std::abs(内容宽 - static_cast<double>(planned.width)) <= 0.5) ||
            !(std::abs(内容高 - static_cast<double>(planned.height)) <= 0.5))
            抛出导出错误(导出错误::身份不匹配);
        provider = std::make_unique<WholeFrame正式导出变换提供器>(任务.全局RenderPlan(), 任务.构图偏移());
    } else {
        provider = 目标稳定导出变换提供器::从任务创建(任务, 内容宽, 内容高);
    }

    // Renderer and, only when the sizes differ, the scaler.
    离线稳定渲染器 renderer(渲染宽, 渲染高);
    std::optional<导出最终画面缩放器> scaler;
    if (输出.宽 != 渲染宽 || 输出.高 != 渲染高) scaler.emplace(输出.宽, 输出.高);

    // The end of the window, the output timing, and a whole-frame
    // plan checked against the samples it will be applied to. The sample
    // times come from the reader's one timing pass of this job.
    const MediaTime 结束时间 = range ? range->resolvedEndExclusivePTS : reader.轨道结束时间();
    std::optional<std::vector<导出固定帧率样本>> plan;
    std::optional<MediaTime> 末样本;
    if (range) 末样本 = range->lastIncludedSamplePTS;
    if (配置.帧率.是固定() || 任务.是全局任务()) {
        const std::vector<MediaTime> 源样本时间 = reader.范围内SamplePTS();
        if (!末样本 && !源样本时间.empty()) 末样本 = 源样本时间.back();
        if (配置.帧率.是固定()) plan = 导出固定帧率转换器::计划(源样本时间, 结束时间, 配置.帧率);
        if (任务.是全局任务()) 检查全局帧对齐(任务, 源样本时间);
    }

    // Audio.
    std::optional<导出音频源> audio;
    if (配置.音频 == 导出音频策略::无音频) {
        最后音频提示_ = 导出完成无音频;
    } else if (reader.探测信息().audio.empty()) {
        最后音频提示_ = 导出完成源素材无音频;
    } else {
        const AudioStreamInfo& a = reader.探测信息().audio.front();
        const AacFormat format = aacFormatFor(a.sampleRate, a.channels);
        audio = 导出音频源{任务.源URL(), a.trackId, 首帧.PTS, 结束时间, double(format.sampleRate), format.channels};
        最后音频提示_ = 导出完成含音频;
    }

    // The writer, on a temporary file beside the target. Without a plan
    // every output time is the source time minus the window's first frame
    // time, on both roads; with one it is the planned time.
    const int32_t 时间刻度 =
        plan ? 导出固定帧率转换器::帧率有理数(配置.帧率).时间刻度 : 首帧.PTS.timescale();
    const MediaTime origin = plan ? MediaTime::zero() : 首帧.PTS;
    // The last frame is shown for one output frame, or as long as the window's last sample is.
    写入会话选项 选项;
    if (plan) {
        const 导出帧率有理数 rate = 导出固定帧率转换器::帧率有理数(配置.帧率);
        选项.末帧时长 = MediaTime(rate.帧时长, rate.时间刻度);
    } else if (末样本) {
        选项.末帧时长 = 结束时间 - *末样本;
    }
    导出暂存文件 staging(任务.目标URL());
    选项.暂存文件 = &staging.文件();
    选项.色彩 = colourOf(reader.视频轨道());
    稳定视频流式写入会话 writer(staging.路径(), 时间刻度, 平均码率(任务), 配置.编码, 配置.容器, origin, 输出.宽, 输出.高,
                                audio, 已取消_, 选项);
    const auto t1 = clock::now();
    最后耗时_.准备秒 = 秒数(t0, t1);

    // The frame pass.
    导出帧流水线参数 params;
    params.读取器 = &reader;
    params.提供器 = provider.get();
    params.渲染器 = &renderer;
    params.缩放器 = scaler ? &*scaler : nullptr;
    params.写入会话 = &writer;
    params.方向 = geometry.preferredTransform;
    params.计划 = plan ? &*plan : nullptr;
    const int64_t 总帧数 = range ? range->sampleCount : 0;
    params.报告进度 = [&](int64_t done, const MediaTime& pts) {
        报告进度(导出任务状态::渲染中, done, 总帧数, pts, D, S);
    };
    params.取消 = 已取消_;
    const 导出帧流水线结果 pass = 运行导出帧流水线(params);
    if (plan && pass.计划位置 != static_cast<int64_t>(plan->size())) 抛出导出错误(导出错误::写文件失败);
    const auto t2 = clock::now();
    最后耗时_.帧处理秒 = 秒数(t1, t2);
    最后耗时_.解码秒 = pass.解码秒;
    最后耗时_.渲染秒 = pass.渲染秒;
    最后耗时_.写入秒 = pass.写入秒;

    // Finish and look at the file.
    const 稳定视频编码器::结果 written = writer.完成();
    std::error_code ec;
    const auto size = std::filesystem::file_size(staging.路径(), ec);
    if (ec) 抛出导出错误(导出错误从系统错误号(ec.value()).value_or(导出错误::写文件失败));
    if (size == 0) 抛出导出错误(导出错误::写文件失败);
    const auto t3 = clock::now();
    最后耗时_.收尾秒 = 秒数(t2, t3);

    // Read it back; only a file whose counts agree is moved into place.
    const 导出回读结果 back = 导出成片回读器::回读(staging.读取路径(), 已取消_);
    const int64_t delivered = pass.读取统计.源Sample数;
    if (back.帧数 != written.帧数 || (!plan && (back.帧数 != delivered || back.帧数 != pass.稳定矩阵查询数))) {
        logWarning(logCategory("export"), "read-back mismatch: %lld frames in the file, %lld appended, %lld delivered",
                   static_cast<long long>(back.帧数), static_cast<long long>(written.帧数),
                   static_cast<long long>(delivered));
        抛出导出错误(导出错误::写文件失败);
    }
    if (已取消_.isCancelled()) 抛出导出错误(导出错误::用户取消);
    staging.提交();
    最后耗时_.回读秒 = 秒数(t3, clock::now());

    导出统计 stats;
    stats.源有效Sample数 = delivered;
    stats.稳定矩阵查询数 = pass.稳定矩阵查询数;
    stats.Warp输出帧数 = pass.Warp输出帧数;
    stats.Writer追加帧数 = back.帧数;
    stats.回读帧数 = back.帧数;
    if (pass.首个非单位矩阵) {
        stats.首个非单位矩阵PTS = pass.首个非单位矩阵->first;
        stats.首个非单位矩阵 = pass.首个非单位矩阵->second;
    }
    最后统计_ = stats;
    报告进度(导出任务状态::完成, delivered, delivered, pass.读取统计.尾PTS.value_or(MediaTime::zero()), D, S);
}

}  // namespace velmora
