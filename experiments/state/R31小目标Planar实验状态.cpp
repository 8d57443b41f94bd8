/*
 * Runs one planar tracking job at a time and folds its event stream into published fields. A start
 * stops and clears the previous run, checks the segment and its range, then gives the job a fresh
 * run id and hands it to the runner. Events come back tagged with that id and are folded in only
 * while it is still the current one. Stop and reset both clear the id, which cuts off events still
 * on their way.
 */
#include "experiments/state/R31小目标Planar实验状态.h"

#include <algorithm>
#include <cmath>

#include "experiments/state/R3Planar长时实验状态.h"
#include "experiments/state/实验启动检查.h"
#include "experiments/state/平面实验可视验收状态.h"
#include "platform/core/json.h"
#include "platform/log.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

namespace {

// Rounds halves away from zero, so 47.5 gives "48". The value must be finite and fit a long long
// for the cast to be defined.
std::string 整数(double v) { return std::to_string(static_cast<long long>(std::round(v))); }

}  // namespace

R3Planar配置 R31小目标Planar实验状态::配置() {
    R3Planar配置 c = R3Planar配置::默认();
    c.最大工作边长 = 1152;
    c.启用小目标精度路径 = true;
    c.启用证据模型阶梯 = true;
    c.启用纹理感知覆盖 = true;
    c.模型复杂度惩罚 = 0.08;
    c.模型切换迟滞 = 0.025;
    c.启用亚像素锁定 = true;
    c.启用边缘锁定 = true;
    c.启用稳定纹理掩码 = true;
    c.边缘搜索半径 = 2.0;
    c.边缘权重 = 0.35;
    c.梯度权重 = 0.35;
    c.参数正则化 = 0.02;
    c.启用R32A生命周期保护 = true;
    return c;
}

// Stopping comes before the reset because the reset touches neither the runner nor the running
// flag. A refused start therefore still ends the previous run and wipes its results.
void R31小目标Planar实验状态::开始(const 素材模型& 素材, const 跟踪片段模型& 片段) {
    停止();
    重置结果();
    if (const auto refusal = 目标片段启动拒绝原因(素材, 片段)) {
        标记未启动(*refusal);
        return;
    }
    const R3Planar方向 direction = 方向_;
    // The same visible range as the long-term bench.
    const auto range = R3Planar长时实验状态::计算运行范围(素材, 片段, direction, 选定长度_);
    if (!range) {
        标记未启动("当前方向没有可运行范围");
        return;
    }
    const Uuid runId = Uuid::generate();
    // Published after the reset, which clears these fields, and before the runner starts, because
    // 处理事件 drops an event whose id is not the current one.
    发布(当前运行ID_, std::optional<Uuid>(runId), 当前运行ID字段);
    发布(当前媒体名称_, std::optional<std::string>(素材.文件名), 当前媒体名称字段);
    发布(当前片段ID_, std::optional<Uuid>(片段.id), 当前片段ID字段);
    发布(是否运行中_, true, 是否运行中字段);
    记录事件("开始 R3.2：素材=" + 素材.文件名 + "，方向=" + std::string(enumRawValue(direction)) + "，范围=" +
             shortestDouble(range->起点) + "\u2013" + shortestDouble(range->结束) + "，初始化=" +
             shortestDouble(*片段.初始化时间));
    // Dereferenced without a test here, like the initialisation time above, so both must be set
    // once the start checks have passed.
    const 归一化跟踪框 box = *片段.跟踪框;
    R3Planar运行流::参数 p{素材, direction, 配置(), 0, range->起点, range->结束,
                          cv::Rect2d(box.x, box.y, box.width, box.height), true};
    // The work captures p by value because it can outlast this call. The handler carries runId so
    // that each event can be matched to its run.
    运行器_.启动(
        &通知_, [this, runId](const R3Planar运行事件& e) { 处理事件(e, runId); },
        [p](const R3Planar事件出口& 出口, const CancelToken& 取消) {
            // The probe reads the file's header, so it runs with the rest of the run, off the main thread.
            R3Planar运行流::估算并执行(p, 出口, 取消);
        });
}

// Leaves the last frame, results and log in place for viewing; only 重置结果 clears those.
void R31小目标Planar实验状态::停止() {
    运行器_.停止();
    发布(是否运行中_, false, 是否运行中字段);
    发布(当前运行ID_, std::optional<Uuid>(), 当前运行ID字段);
}

// Call 停止 first when a run is going: this clears the id, so that run's completion event would be
// dropped and the running flag would stay set. The chosen length and direction are kept.
void R31小目标Planar实验状态::重置结果() {
    发布(是否已完成_, false, 是否已完成字段);
    发布(当前帧_, std::optional<跟踪工作帧>(), 当前帧字段);
    发布(当前结果_, std::optional<R3Planar帧结果>(), 当前结果字段);
    发布(当前Trace_, std::optional<R3PlanarTrace记录>(), 当前Trace字段);
    发布(当前四边形_, std::optional<平面四边形>(), 当前四边形字段);
    发布(参考四边形_, std::optional<平面四边形>(), 参考四边形字段);
    发布(当前进度_, 0.0, 当前进度字段);
    发布(当前序号_, int64_t{0}, 当前序号字段);
    发布(预计总帧数_, int64_t{0}, 预计总帧数字段);
    发布(当前媒体名称_, std::optional<std::string>(), 当前媒体名称字段);
    发布(当前片段ID_, std::optional<Uuid>(), 当前片段ID字段);
    发布(当前运行ID_, std::optional<Uuid>(), 当前运行ID字段);
    发布(最后错误_, std::optional<std::string>(), 最后错误字段);
    发布(运行摘要_, std::optional<R3Planar运行摘要>(), 运行摘要字段);
    发布(当前规划_, std::optional<小目标PlanarROI规划>(), 当前规划字段);
    发布(当前模型_, 小目标Planar运动模型::similarity, 当前模型字段);
    发布(当前尺度置信度_, 0.0, 当前尺度置信度字段);
    发布(事件日志_, std::vector<std::string>(), 事件日志字段);
}

// Has to follow 重置结果, which would otherwise wipe both the error and the log line written here.
void R31小目标Planar实验状态::标记未启动(const std::string& 原因) {
    发布(是否运行中_, false, 是否运行中字段);
    发布(最后错误_, std::optional<std::string>(原因), 最后错误字段);
    记录事件("R3.2 未启动：" + 原因);
}

void R31小目标Planar实验状态::记录事件(const std::string& 行) {
    事件日志_.push_back(行);
    // Drops the oldest lines: at 121 entries one is erased and the newest 120 remain.
    if (事件日志_.size() > 日志上限) 事件日志_.erase(事件日志_.begin(), 事件日志_.end() - 日志上限);
    通知_.notify(事件日志字段);
    logDebug(logCategory("planar-r3-1"), "%s", 行.c_str());
}

void R31小目标Planar实验状态::处理事件(const R3Planar运行事件& 事件, const Uuid& 运行ID) {
    // An empty id, as after a stop or reset, drops the event too.
    if (!当前运行ID_ || *当前运行ID_ != 运行ID) return;
    if (const auto* e = std::get_if<R3Planar准备事件>(&事件)) {
        // The reference quad also serves as the current quad until the first result arrives.
        const 平面四边形 reference = 平面四边形::从矩形(e->参考目标.x, e->参考目标.y, e->参考目标.width, e->参考目标.height);
        发布(当前帧_, std::optional<跟踪工作帧>(e->帧), 当前帧字段);
        发布(参考四边形_, std::optional<平面四边形>(reference), 参考四边形字段);
        发布(当前四边形_, std::optional<平面四边形>(reference), 当前四边形字段);
        发布(当前规划_, e->规划, 当前规划字段);
        发布(预计总帧数_, e->预计总帧数, 预计总帧数字段);
        if (e->规划) {
            const auto& m = e->规划->目标度量;
            记录事件("R3.2 ROI 已准备：路径=" + std::string(enumRawValue(m.路径)) + "，源目标=" + 整数(m.源目标像素宽度) +
                     "x" + 整数(m.源目标像素高度) + "，工作目标=" + 整数(m.跟踪目标像素宽度) + "x" +
                     整数(m.跟踪目标像素高度) + "，ROI=" + 整数(e->规划->工作尺寸.width) + "x" +
                     整数(e->规划->工作尺寸.height));
        }
    } else if (const auto* r = std::get_if<R3Planar结果事件>(&事件)) {
        const R3PlanarTrace记录& t = r->结果.Trace;
        发布(当前帧_, std::optional<跟踪工作帧>(r->结果.帧), 当前帧字段);
        发布(当前结果_, std::optional<R3Planar帧结果>(r->结果), 当前结果字段);
        发布(当前Trace_, std::optional<R3PlanarTrace记录>(t), 当前Trace字段);
        发布(当前四边形_, r->结果.当前四边形, 当前四边形字段);
        发布(当前序号_, r->当前序号, 当前序号字段);
        发布(预计总帧数_, r->预计总帧数, 预计总帧数字段);
        // The floor of 1 avoids dividing by zero when no total is known. Frame 30 of 120 gives
        // 0.25, and running past the estimate is clamped to 1.
        const double p = static_cast<double>(r->当前序号) / static_cast<double>(std::max<int64_t>(r->预计总帧数, 1));
        发布(当前进度_, std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0), 当前进度字段);
        // std::clamp passes NaN through, hence the separate test.
        发布(当前尺度置信度_, std::isnan(t.尺度置信度) ? 0.0 : std::clamp(t.尺度置信度, 0.0, 1.0), 当前尺度置信度字段);
        // A model name that does not parse leaves the previously shown model in place.
        if (const auto model = enumFromRaw<小目标Planar运动模型>(t.选定运动模型)) 发布(当前模型_, *model, 当前模型字段);
        // A failed frame only records the error. The run goes on, and later good frames do not
        // clear the message.
        if (t.失败原因) {
            发布(最后错误_, std::optional<std::string>("帧 " + std::to_string(r->结果.帧.帧编号) + "：" + *t.失败原因),
                 最后错误字段);
        }
    } else if (const auto* done = std::get_if<R3Planar完成事件>(&事件)) {
        发布(是否运行中_, false, 是否运行中字段);
        发布(是否已完成_, true, 是否已完成字段);
        // Set outright because the total is an estimate and the last frame may have left progress
        // short of 1.
        发布(当前进度_, 1.0, 当前进度字段);
        发布(运行摘要_, std::optional<R3Planar运行摘要>(done->摘要), 运行摘要字段);
        记录事件("R3.2 完成：帧=" + std::to_string(done->摘要.总帧数) + "，有效=" + std::to_string(done->摘要.有效帧数) +
                 "，无效=" + std::to_string(done->摘要.无效帧数));
    } else if (const auto* f = std::get_if<R3Planar失败事件>(&事件)) {
        // Progress and the completed flag stay as they were, so a failed run does not look
        // finished.
        发布(是否运行中_, false, 是否运行中字段);
        发布(最后错误_, std::optional<std::string>(f->文本), 最后错误字段);
        记录事件("R3.2 失败：" + f->文本);
    }
}

}  // namespace velmora
