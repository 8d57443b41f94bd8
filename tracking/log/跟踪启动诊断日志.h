#pragma once
// The diagnostic log of tracking runs (category "tracking-startup"): how a
// request was started, how the video was opened and read, which backend ran,
// per-frame quality and timing samples, and how previews travelled to the
// screen. One operation per message, each with a fixed level and text; file
// paths are hashed, every other argument is written as is. Nothing reads the
// log back: it exists so that a slow or failed start can be diagnosed from
// the log alone.
//
// Stateless and safe from any thread. Per-frame messages are debug-level and
// sampled (every fifteenth frame, and slow frames for the frame timings).

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/视频方向.h"
#include "model/OpenCV真实性统计器.h"
#include "model/归一化跟踪框.h"
#include "model/跟踪位置诊断.h"
#include "model/跟踪帧耗时统计.h"
#include "model/跟踪质量状态.h"
#include "model/跟踪引擎错误.h"
#include "model/跟踪性能聚合器.h"
#include "model/跟踪算法后端.h"
#include "model/跟踪运行状态.h"
#include "platform/core/uuid.h"
#include "tracking/core/跟踪预览链路诊断.h"

class QLoggingCategory;

namespace velmora::跟踪启动诊断日志 {

enum class 级别 { 调试, 信息, 错误 };

const QLoggingCategory& 日志器();

// Wall-clock seconds since 1 January 2001 UTC, the reference date of the
// timestamps in these messages.
double 参考日期秒数();

void 记录固定文本(级别 l, std::string_view 文本);

// Request and frame reader.
void 跟踪请求(const std::string& 素材名称, const Uuid& 片段ID, double 开始, double 结束, double 初始化,
              const 归一化跟踪框& 目标框, std::optional<double> 帧率, const std::filesystem::path& 文件);
void 准备帧读取(const std::filesystem::path& 文件, double 开始, double 结束);
void 视频轨道(bool 已找到, std::optional<std::pair<double, double>> 编码尺寸 = std::nullopt,
              std::optional<视频方向> 方向 = std::nullopt, std::optional<double> 帧率 = std::nullopt);
void 开始读取成功();
void 首帧已读取(int64_t 帧, double 时间);
void 帧缓存分块(double 开始, double 结束, int64_t 帧数, int64_t 估算内存);
void 跟踪失败(const 跟踪引擎错误& e);
// Any other error, written by its description.
void 跟踪失败错误(std::string_view 描述);

// High-precision engine.
void 高精度跟踪器已启动();
void 算法后端(bool OpenCV可用, std::string_view 名称, std::string_view 版本);
void 工作分辨率(double 源宽, double 源高, double 目标宽, double 目标高, double 目标最长边, int64_t 工作分辨率);
void 管线阶段(跟踪处理阶段 阶段);
void 实际后端(跟踪方向来源 方向, int64_t 帧, 跟踪算法后端 后端, const std::optional<std::string>& 回退原因);
void 初始化成功(int64_t 特征点);
void 启动耗时(const 跟踪启动阶段耗时& t);
void ROI(跟踪方向来源 方向, double 工作宽, double 工作高, double x, double y, double 宽, double 高);
void 首个结果(int64_t 帧, double 时间, bool 有预览);
void 目标框尺度(跟踪方向来源 方向, int64_t 帧, double 原始, double 应用, double 置信度, bool 采用);
// One frame's quality grade and the evidence behind it; written when the
// state changes or is not good.
struct 跟踪质量记录 {
    跟踪方向来源 方向 = 跟踪方向来源::forward;
    int64_t 帧 = 0;
    跟踪质量状态 状态 = 跟踪质量状态::good;
    double 质量 = 0;
    跟踪质量等级 等级 = 跟踪质量等级::good;
    int64_t 特征点 = 0, 有效特征点 = 0, 内点 = 0;
    跟踪算法后端 光流后端 = 跟踪算法后端::未知;
    std::optional<OpenCV方向真实性快照> 真实性;
    double 前后向误差 = 0, 模板分数 = 0, 运动残差 = 0;
    std::optional<double> 尺度置信度;
    double 搜索区域[4] = {0, 0, 0, 0};
    double 目标框[4] = {0, 0, 0, 0};
    bool 目标框可用 = false;
    double 工作宽 = 0, 工作高 = 0;
    std::optional<跟踪位置诊断> 位置;
};
void 跟踪质量(const 跟踪质量记录& r);
// Written for frames 0, 15, 30, ... and for frames whose total is at least 0.25 s.
void 帧性能(跟踪方向来源 方向, int64_t 帧, const 跟踪帧耗时统计& t);
// Written for frames 0, 15, 30, ...
void 预览时序(跟踪方向来源 方向, int64_t 帧, double 解码时刻, double 跟踪完成时刻, double 结果发布时刻, bool 有预览);
void 方向完成(跟踪方向来源 方向, int64_t 帧数, double 秒, bool 到达边界);
void 反向分块预取(double 开始, double 结束, double 目标时长);
void 性能聚合(const 跟踪性能聚合快照& s);
void 管线失败(跟踪失败阶段 阶段, std::string_view 原因);
void 管线完成(int64_t 处理帧数, double 秒, int64_t 最大缓存帧, int64_t 峰值估算内存);
// One line per snapshot, in list order.
void OpenCV方向真实性(const std::vector<OpenCV方向真实性快照>& 快照);
void OpenCV真实性总计(int64_t 总跟踪帧数, const std::vector<OpenCV方向真实性快照>& 快照);
void OpenCV回退(std::optional<double> 视频时间, 跟踪方向来源 方向, std::optional<int64_t> 帧, std::string_view 原因);
void 切换Vision备用();

// Preview display (the tracking session).
void 首帧预览显示(double 秒);
// Written for frames 0, 15, 30, ...
void 主线程显示时序(跟踪方向来源 方向, int64_t 帧, double 帧时间, std::optional<double> 跟踪完成时刻,
                    std::optional<double> 结果发布时刻, double 显示时刻);
void 预览链路总结(const std::optional<Uuid>& 会话ID, const std::optional<跟踪预览会话快照>& 会话,
                  const std::vector<跟踪预览链路方向快照>& 方向);

// The composite texts, exposed for the tests.
std::string 会话快照文本(const std::optional<跟踪预览会话快照>& s);
std::string 方向快照文本(const std::vector<跟踪预览链路方向快照>& 方向);
std::string 阶段文本(const 跟踪性能聚合快照& s);
std::string 帧率文本(std::optional<double> 帧率);
bool 帧性能应记录(int64_t 帧, double 总耗时);
constexpr bool 按帧采样(int64_t 帧) { return 帧 % 15 == 0; }

}  // namespace velmora::跟踪启动诊断日志
