/*
 * Runs an export job as a strict sequence: check, open the source, plan, render and encode into a
 * staging file, read that file back, and move it to the target. Frames flow from the reader
 * through the transform provider, renderer and optional scaler to the writer, all driven by the
 * frame pipeline. Each step throws on failure, so a job that fails before the commit never reaches
 * the move. The same cancel token is handed to the reader, pipeline, writer and read-back.
 */
#include "export/Stage62正式导出引擎.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "export/WholeFrame正式导出变换提供器.h"
#include "export/导出帧变换提供器.h"
#include "export/导出帧流水线.h"
#include "export/导出成片回读器.h"
#include "export/导出目标文件.h"
#include "export/导出视频帧读取器.h"
#include "export/导出错误.h"
#include "export/正式导出计划.h"
#include "export/导出最终画面缩放器.h"
#include "export/离线稳定渲染器.h"
#include "export/稳定视频流式写入会话.h"
#include "platform/log.h"

namespace velmora {

namespace {

using clock = std::chrono::steady_clock;

double 秒数(clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A plan made on square pixels, for a picture whose pixels are stretched by
// (sx, sy): its matrices in the stretched picture's coordinates, S M S^-1.
class 拉伸坐标变换提供器 final : public 导出帧变换提供器 {
public:
    拉伸坐标变换提供器(std::unique_ptr<导出帧变换提供器> inner, double sx, double sy)
        : inner_(std::move(inner)), sx_(sx), sy_(sy) {}
    目标稳定仿射变换 变换(const MediaTime& PTS) const override {
        // With S = diag(sx, sy), S M S^-1 leaves a and d alone and rescales only the mixed,
        // translation and perspective terms. For sx = 2, sy = 1, a shift tx = 5 becomes 10: x = 10
        // went to 15, and the stretched x = 20 now goes to 30, twice 15. Both factors must be
        // nonzero.
        目标稳定仿射变换 m = inner_->变换(PTS);
        m.b *= sy_ / sx_;
        m.c *= sx_ / sy_;
        m.tx *= sx_;
        m.ty *= sy_;
        m.m13 /= sx_;
        m.m23 /= sy_;
        return m;
    }

private:
    std::unique_ptr<导出帧变换提供器> inner_;
    double sx_, sy_;
};

// The per-frame matrices, from a plan made for this picture size or from the trajectory.
std::unique_ptr<导出帧变换提供器> 创建变换提供器(const 导出任务& 任务, const 正式导出计划& plan) {
    // This provider is built for the plan's content size, so it needs no stretch correction; only
    // the whole-frame matrices below may.
    if (!任务.是全局任务()) return 目标稳定导出变换提供器::从任务创建(任务, plan.内容宽, plan.内容高);
    std::unique_ptr<导出帧变换提供器> provider =
        std::make_unique<WholeFrame正式导出变换提供器>(任务.全局RenderPlan(), 任务.构图偏移());
    if (!plan.全局像素拉伸) return provider;
    return std::make_unique<拉伸坐标变换提供器>(std::move(provider), plan.全局像素拉伸->first,
                                                 plan.全局像素拉伸->second);
}

}  // namespace

struct Stage62正式导出引擎::帧处理结果 {
    导出帧流水线结果 pass;
    稳定视频编码器::结果 written;
    导出像素通路 通路 = 导出像素通路::BGRA;
};

Stage62正式导出引擎::Stage62正式导出引擎(进度回调类型 进度回调) : 进度回调_(std::move(进度回调)) {}

void Stage62正式导出引擎::取消() { 已取消_.cancel(); }

std::optional<int64_t> Stage62正式导出引擎::平均码率(const 导出任务& 任务) { return 正式导出平均码率(任务.输出配置()); }

void Stage62正式导出引擎::报告进度(导出任务状态 阶段, int64_t 已处理, int64_t 总数, const MediaTime& 当前PTS, double D,
                                   double S) const {
    const double F =
        总数 >= 1 ? std::clamp(static_cast<double>(已处理) / static_cast<double>(总数), 0.0, 1.0) : 0.0;
    // Without a usable duration or a numeric time the time fraction falls back to the frame
    // fraction, which also avoids dividing by zero. With 30 of 120 frames done, S = 2, D = 10 and
    // a current time of 6 s, F is 0.25 and T is 0.4, so 0.4 is reported.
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
        // The total is filled in on this path too, so a failed or cancelled job still has its
        // elapsed time.
        最后耗时_.总秒 = 秒数(start, clock::now());
        throw;
    }
    最后耗时_.总秒 = 秒数(start, clock::now());
}

void Stage62正式导出引擎::执行(const 导出任务& 任务) {
    const auto t0 = clock::now();
    const std::optional<视频时间范围> 窗口 = 检查正式导出任务(任务);
    报告进度(导出任务状态::准备, 0, 0, MediaTime::zero(), 0, 0);

    // The source and the export's time frame, then the rest of the plan.
    导出视频帧读取器 reader(任务.源URL(), 窗口, 任务.全局导出Sample范围(), 已取消_);
    // The time frame depends on the timeline and sample range the reader resolved, so the reader
    // has to exist before any of this planning.
    const 正式导出时间框 frame = 规划正式导出时间框(任务, 窗口, reader.时间线(), reader.已解析真实Sample范围());
    报告进度(导出任务状态::读取中, 0, 0, frame.开始时间, frame.时长秒, frame.起点秒);
    if (已取消_.isCancelled()) 抛出导出错误(导出错误::用户取消);
    const 正式导出源信息 源 = 正式导出源信息::读取(reader, 任务);
    const 正式导出计划 plan = 规划正式导出(任务, 窗口, 源);
    最后音频提示_ = plan.音频提示;

    std::unique_ptr<导出帧变换提供器> provider = 创建变换提供器(任务, plan);
    // Owned here because it must survive both the writer, which is gone once 处理全部帧 returns, and
    // the read-back and commit that follow.
    导出暂存文件 staging(任务.目标URL());
    const 帧处理结果 done = 处理全部帧(plan, 源, std::move(provider), reader, staging, t0);
    校验并提交(plan, done, staging, 任务.可替换已有目标());
}

Stage62正式导出引擎::帧处理结果 Stage62正式导出引擎::处理全部帧(const 正式导出计划& plan, const 正式导出源信息& 源,
                                                                 std::unique_ptr<导出帧变换提供器> provider,
                                                                 导出视频帧读取器& reader, 导出暂存文件& staging,
                                                                 clock_time t0) {
    // Renderer and, only when the sizes differ, the scaler.
    离线稳定渲染器 renderer(plan.渲染宽, plan.渲染高);
    renderer.设置像素宽高比(源.方向.像素宽高比);
    std::optional<导出最终画面缩放器> scaler;
    if (plan.需要缩放()) scaler.emplace(plan.输出.宽, plan.输出.高);

    // The writer, on the temporary file beside the target.
    写入会话选项 选项;
    选项.末帧时长 = plan.末帧时长;
    选项.暂存文件 = &staging.文件();
    选项.色彩 = 源.色彩;
    稳定视频流式写入会话 writer(staging.路径(), plan.时间刻度, plan.平均码率, plan.编码, plan.容器, plan.时间原点,
                                plan.输出.宽, plan.输出.高, plan.音频, 已取消_, 选项);
    const auto t1 = clock::now();
    最后耗时_.准备秒 = 秒数(t0, t1);

    // The frame pass.
    导出帧流水线参数 params;
    // The pipeline borrows these objects through raw pointers, so they must stay alive until it
    // returns. A null scaler means the rendered size is already the output size.
    params.读取器 = &reader;
    params.提供器 = provider.get();
    params.渲染器 = &renderer;
    params.缩放器 = scaler ? &*scaler : nullptr;
    params.写入会话 = &writer;
    params.方向 = 源.方向.preferredTransform;
    params.通路 = 只用BGRA_ ? 导出像素通路::BGRA
                            : 选择导出像素通路(reader.视频轨道(), 选项.色彩, plan.需要缩放());
    params.计划 = plan.帧率计划 ? &*plan.帧率计划 : nullptr;
    params.报告进度 = [&](int64_t done, const MediaTime& pts) {
        报告进度(导出任务状态::渲染中, done, plan.总帧数, pts, plan.时间框.时长秒, plan.时间框.起点秒);
    };
    params.取消 = 已取消_;
    帧处理结果 result{运行导出帧流水线(params), {}, params.通路};
    const 导出帧流水线结果& pass = result.pass;
    // A frame-rate plan must be consumed to its end: stopping at position 299 of 300 fails the job
    // here, before the file is finished.
    if (plan.帧率计划 && pass.计划位置 != static_cast<int64_t>(plan.帧率计划->size())) 抛出导出错误(导出错误::写文件失败);
    const auto t2 = clock::now();
    最后耗时_.帧处理秒 = 秒数(t1, t2);
    最后耗时_.解码秒 = pass.解码秒;
    最后耗时_.渲染秒 = pass.渲染秒;
    最后耗时_.写入秒 = pass.写入秒;

    // Finish the file.
    result.written = writer.完成();
    最后耗时_.收尾秒 = 秒数(t2, clock::now());
    return result;
}

void Stage62正式导出引擎::校验并提交(const 正式导出计划& plan, const 帧处理结果& done, 导出暂存文件& staging,
                                     bool 可替换目标) {
    const auto t3 = clock::now();
    const 导出帧流水线结果& pass = done.pass;
    if (staging.字节数() == 0) 抛出导出错误(导出错误::写文件失败);

    // Read it back; only a file whose counts agree with each other and with
    // the plan is moved into place.
    const 导出回读结果 back = 导出成片回读器::回读(staging.读取路径(), 已取消_);
    const int64_t delivered = pass.读取统计.源Sample数;
    // The file must always hold as many frames as were written and planned. Delivered and matrix
    // counts are compared only without a frame-rate plan, because with one the output need not
    // match the source one to one: 240 delivered frames may properly become 300 planned ones.
    if (back.帧数 != done.written.帧数 || back.帧数 != plan.输出帧数() ||
        (!plan.帧率计划 && (back.帧数 != delivered || back.帧数 != pass.稳定矩阵查询数))) {
        logWarning(logCategory("export"),
                   "read-back mismatch: %lld frames in the file, %lld appended, %lld delivered, %lld planned",
                   static_cast<long long>(back.帧数), static_cast<long long>(done.written.帧数),
                   static_cast<long long>(delivered), static_cast<long long>(plan.输出帧数()));
        抛出导出错误(导出错误::写文件失败);
    }
    // Last point at which a cancel stops the job; past it the file is moved to its target.
    if (已取消_.isCancelled()) 抛出导出错误(导出错误::用户取消);
    最后输出路径_ = staging.提交(可替换目标);
    最后耗时_.回读秒 = 秒数(t3, clock::now());

    导出统计 stats;
    stats.源有效Sample数 = delivered;
    stats.稳定矩阵查询数 = pass.稳定矩阵查询数;
    stats.Warp输出帧数 = pass.Warp输出帧数;
    stats.通路 = done.通路;
    stats.YUV帧数 = pass.YUV帧数;
    // The check above has already proved this equal to the writer's own count.
    stats.Writer追加帧数 = back.帧数;
    stats.回读帧数 = back.帧数;
    if (pass.首个非单位矩阵) {
        stats.首个非单位矩阵PTS = pass.首个非单位矩阵->first;
        stats.首个非单位矩阵 = pass.首个非单位矩阵->second;
    }
    最后统计_ = stats;
    // Passing the delivered count as both done and total makes the fraction 1 for any nonzero
    // count, whatever the last frame's time.
    报告进度(导出任务状态::完成, delivered, delivered, pass.读取统计.尾PTS.value_or(MediaTime::zero()),
             plan.时间框.时长秒, plan.时间框.起点秒);
}

}  // namespace velmora
