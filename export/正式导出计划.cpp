#include "export/正式导出计划.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QString>

#include "export/导出目标文件.h"
#include "export/导出错误.h"
#include "model/稳定模式.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "wholeframe/core/WholeFrame正式导出资格.h"

namespace velmora {

namespace {

// How far outside the picture a position of a result or a plan may lie, in
// picture sizes. Tracked corners may leave the picture and a plan may
// sample a little beyond it, but nothing real lies further: a result or plan
// that does was damaged or made up, and exporting it would only render
// black pictures.
constexpr double kMaxPicturesOutside = 10;

bool 在画面附近(double x, double y, double W, double H) {
    return std::abs(x - W / 2) <= (kMaxPicturesOutside + 0.5) * W && std::abs(y - H / 2) <= (kMaxPicturesOutside + 0.5) * H;
}

// Every tracked corner finite and near the picture.
bool 跟踪结果几何可用(const 跟踪结果& 结果) {
    for (const auto& f : 结果.帧结果数组()) {
        if (!f.目标四边形) continue;
        for (const auto& p : f.目标四边形->点数组())
            if (!在画面附近(p.x, p.y, 1, 1)) return false;
    }
    return true;
}

// Every frame samples its output corners from finite source positions near
// the picture, in front of the camera (a projective matrix that sends a
// corner through infinity fails).
bool 整画面计划几何可用(const WholeFrameRenderPlan& plan) {
    const double W = static_cast<double>(plan.displaySize.width), H = static_cast<double>(plan.displaySize.height);
    const double corners[4][2] = {{0, 0}, {W - 1, 0}, {W - 1, H - 1}, {0, H - 1}};
    for (const auto& f : plan.frames) {
        std::optional<WholeFrameMatrix> inverse;
        try {
            inverse = f.finalForwardTransform.inverse();
        } catch (const std::exception&) {
            return false;
        }
        const auto& m = *inverse;
        for (const auto& [x, y] : corners) {
            const double w = m[6] * x + m[7] * y + m[8];
            if (!(w > 0)) return false;
            if (!在画面附近((m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w, W, H)) return false;
        }
    }
    return true;
}

// The export window a target job's binding names, or none for a job without binding.
std::optional<视频时间范围> 检查目标任务(const 导出任务& 任务) {
    const auto& results = 任务.跟踪结果数组();
    if (results.empty()) 抛出导出错误(导出错误::缺少轨迹);
    for (const auto& r : results)
        if (!跟踪结果几何可用(r)) 抛出导出错误(导出错误::缺少轨迹);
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
        !WholeFrame正式导出资格::是否合格(稳定模式::global, 任务.素材ID(), std::optional<WholeFrameRenderPlan>(plan)) ||
        !整画面计划几何可用(plan))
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

正式导出源信息 正式导出源信息::读取(导出视频帧读取器& reader, const 导出任务& 任务) {
    正式导出源信息 源;
    源.资源时长 = reader.资源时长();
    源.时间线 = reader.时间线();
    源.真实Sample范围 = reader.已解析真实Sample范围();
    源.首帧 = reader.探测首帧();
    源.方向 = 导出视频方向信息::读取(reader.视频轨道(), 源.首帧.尺寸);
    源.轨道结束时间 = reader.轨道结束时间();
    源.轨道Sample数 = reader.轨道Sample数();
    if (任务.输出配置().帧率.是固定() || 任务.是全局任务()) 源.范围内SamplePTS = reader.范围内SamplePTS();
    if (!reader.探测信息().audio.empty()) 源.音频 = reader.探测信息().audio.front();
    源.色彩 = colourOf(reader.视频轨道());
    return 源;
}

std::optional<int64_t> 正式导出平均码率(const 导出配置& 配置) {
    if (!配置.码率.是自定义()) return std::nullopt;
    return static_cast<int64_t>(配置.码率.兆比特每秒() * 1000000);
}

std::optional<视频时间范围> 检查正式导出任务(const 导出任务& 任务) {
    const 导出配置& 配置 = 任务.输出配置();
    配置.校验();
    const QString ext = QString::fromStdString(任务.目标URL().extension().string()).toLower();
    if (ext != QStringLiteral(".") + QString::fromUtf8(文件扩展名(配置.容器).data())) 抛出导出错误(导出错误::写文件失败);
    检查导出目标(任务.目标URL(), 任务.源URL());
    if (任务.是全局任务()) {
        检查全局任务(任务);
        return std::nullopt;
    }
    return 检查目标任务(任务);
}

正式导出时间框 规划正式导出时间框(const 导出任务& 任务, const std::optional<视频时间范围>& 窗口,
                                  const ClipTimeLine& 时间线, const std::optional<导出真实Sample范围>& range) {
    // A window lies on the clip's time line, in stored times.
    if (窗口 && (!(窗口->开始时间 >= 时间线.startSeconds - 1e-6) || !(窗口->结束时间 <= 时间线.endSeconds() + 1e-6)))
        抛出导出错误(导出错误::范围无效);
    正式导出时间框 frame{时间线.startSeconds, 时间线.lengthSeconds, MediaTime::fromSeconds(时间线.startSeconds, 600)};
    if (任务.是全局任务() && range) {
        frame.起点秒 = range->resolvedStartPTS.seconds();
        frame.时长秒 = (range->resolvedEndExclusivePTS - range->resolvedStartPTS).seconds();
        frame.开始时间 = range->resolvedStartPTS;
    } else if (窗口) {
        frame.起点秒 = 窗口->开始时间;
        frame.时长秒 = 窗口->结束时间 - 窗口->开始时间;
        frame.开始时间 = MediaTime::fromSeconds(frame.起点秒, 600);
    }
    return frame;
}

正式导出计划 规划正式导出(const 导出任务& 任务, const std::optional<视频时间范围>& 窗口,
                          const 正式导出源信息& 源) {
    const 导出配置& 配置 = 任务.输出配置();
    const auto& range = 源.真实Sample范围;
    正式导出计划 plan;
    plan.窗口 = 窗口;
    plan.时间框 = 规划正式导出时间框(任务, 窗口, 源.时间线, range);
    plan.总帧数 = range ? range->sampleCount : 0;
    plan.源帧数 = range ? range->sampleCount : 源.轨道Sample数;

    // Sizes.
    const 导出视频方向信息& geometry = 源.方向;
    const 导出像素尺寸 display = geometry.显示尺寸();
    if (!std::isfinite(display.宽) || !std::isfinite(display.高) || display.宽 > (1 << 24) || display.高 > (1 << 24))
        抛出导出错误(导出错误::编码尺寸不支持);
    plan.渲染宽 = 渲染边长(display.宽);
    plan.渲染高 = 渲染边长(display.高);
    plan.输出 = 导出输出尺寸解析器::解析(配置.分辨率, display.宽, display.高);
    plan.内容宽 = std::max(1.0, display.宽);
    plan.内容高 = std::max(1.0, display.高);

    // A whole-frame plan must have been made for this picture, on square pixels.
    if (任务.是全局任务()) {
        const 导出像素尺寸 square = geometry.方形像素显示尺寸();
        const WholeFrameSize& planned = 任务.全局RenderPlan()->displaySize;
        if (!(std::abs(std::max(1.0, square.宽) - static_cast<double>(planned.width)) <= 0.5) ||
            !(std::abs(std::max(1.0, square.高) - static_cast<double>(planned.height)) <= 0.5))
            抛出导出错误(导出错误::身份不匹配);
        if (geometry.像素宽高比 != 1) {
            const bool turned =
                导出CoreImage方向::从变换(geometry.preferredTransform.a, geometry.preferredTransform.b) % 2 == 0;
            plan.全局像素拉伸 = std::pair{turned ? 1 : geometry.像素宽高比, turned ? geometry.像素宽高比 : 1};
        }
    }

    // The end of the window, the output timing, and a whole-frame plan
    // checked against the samples it will be applied to.
    plan.结束时间 = range ? range->resolvedEndExclusivePTS : 源.轨道结束时间;
    std::optional<MediaTime> 末样本;
    if (range) 末样本 = range->lastIncludedSamplePTS;
    if (配置.帧率.是固定() || 任务.是全局任务()) {
        static const std::vector<MediaTime> none;
        const std::vector<MediaTime>& 源样本时间 = 源.范围内SamplePTS ? *源.范围内SamplePTS : none;
        if (!末样本 && !源样本时间.empty()) 末样本 = 源样本时间.back();
        if (配置.帧率.是固定()) plan.帧率计划 = 导出固定帧率转换器::计划(源样本时间, plan.结束时间, 配置.帧率);
        if (任务.是全局任务()) 检查全局帧对齐(任务, 源样本时间);
    }

    // Audio.
    if (配置.音频 == 导出音频策略::无音频) {
        plan.音频提示 = 导出完成无音频;
    } else if (!源.音频) {
        plan.音频提示 = 导出完成源素材无音频;
    } else {
        const AacFormat format = aacFormatFor(源.音频->sampleRate, 源.音频->channels);
        plan.音频 = 导出音频源{任务.源URL(), 源.音频->trackId, 源.首帧.PTS, plan.结束时间, double(format.sampleRate),
                               format.channels};
        plan.音频提示 = 导出完成含音频;
    }

    // The writer. Without a fixed rate every output time is the source time
    // minus the window's first frame time; with one it is the planned time.
    // The last frame is shown for one output frame, or as long as the
    // window's last sample is.
    if (plan.帧率计划) {
        const 导出帧率有理数 rate = 导出固定帧率转换器::帧率有理数(配置.帧率);
        plan.时间刻度 = rate.时间刻度;
        plan.时间原点 = MediaTime::zero();
        plan.末帧时长 = MediaTime(rate.帧时长, rate.时间刻度);
    } else {
        plan.时间刻度 = 源.首帧.PTS.timescale();
        plan.时间原点 = 源.首帧.PTS;
        if (末样本) plan.末帧时长 = plan.结束时间 - *末样本;
    }
    plan.平均码率 = 正式导出平均码率(配置);
    plan.编码 = 配置.编码;
    plan.容器 = 配置.容器;
    return plan;
}

}  // namespace velmora
