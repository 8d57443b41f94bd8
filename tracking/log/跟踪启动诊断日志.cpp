/*
 * Formats the events of a tracking run into single log lines and sends them to one shared
 * category. The functions first turn optional values, enums and string views into owned or fixed
 * texts, then pass them to a printf-style call at the level fixed for that message. Two per-frame
 * timing messages and the display timing message return early unless the frame is sampled or, for
 * the frame timings, slow. The composite summaries are built by separate text functions, so their
 * wording can be checked without writing a log line. Apart from the category, which is looked up
 * once, nothing is kept between calls.
 */
#include "tracking/log/跟踪启动诊断日志.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/core/json.h"
#include "platform/log.h"

namespace velmora::跟踪启动诊断日志 {

namespace {

using ll = long long;

// The pointer goes straight to %s, so the raw value has to be NUL-terminated and outlive this
// call.
const char* 方向文本(跟踪方向来源 d) { return enumRawValue(d).data(); }
// Returns an owned copy, whose c_str() is terminated and stays valid until the end of the logging
// statement that uses it.
std::string 原始(跟踪算法后端 b) { return std::string(enumRawValue(b)); }
const char* 布尔(bool b) { return b ? "true" : "false"; }

// Paths in the messages pass through here; a new message that writes a path needs this call too,
// or the plain path ends up in the log.
std::string 路径(const std::filesystem::path& p) { return privateArg(p.string()); }

// Rounds to two decimals, so 23.976 becomes 23.98. A number too long for the buffer is cut by
// snprintf, which still terminates the text.
std::string 固定两位(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string 最短或未知(std::optional<double> v) { return v ? shortestDouble(*v) : std::string("未知"); }

// Joins the reasons with a bar, so a and b become a|b. An empty list gives 无, which keeps the
// field from being blank.
std::string 拼接原因(const std::vector<std::string>& 原因) {
    std::string out;
    for (const auto& r : 原因) {
        if (!out.empty()) out += "|";
        out += r;
    }
    return out.empty() ? std::string("无") : out;
}

}  // namespace

const QLoggingCategory& 日志器() {
    // The category is looked up on the first call only; the language makes this initialization
    // safe when several threads arrive together.
    static const QLoggingCategory& category = logCategory("tracking-startup");
    return category;
}

double 参考日期秒数() {
    constexpr double 参考日期Unix秒 = 978307200.0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The system clock counts from 1970, so the seconds up to the 2001 reference are taken off:
    // Unix time 978307260 gives 60. The result follows the wall clock and can jump when that is
    // set, so it is no measure of durations.
    return std::chrono::duration<double>(now).count() - 参考日期Unix秒;
}

void 记录固定文本(级别 l, std::string_view 文本) {
    // A string view need not end in NUL, so it is copied before c_str() is used. The text is
    // passed as an argument and not as the format, which keeps a percent sign in it harmless.
    const std::string text(文本);
    switch (l) {
        case 级别::调试: logDebug(日志器(), "%s", text.c_str()); break;
        case 级别::信息: logInfo(日志器(), "%s", text.c_str()); break;
        case 级别::错误: logError(日志器(), "%s", text.c_str()); break;
    }
}

// A missing rate is written as 未知, so it can't be mistaken for a measured rate of 0.
std::string 帧率文本(std::optional<double> 帧率) { return 帧率 ? 固定两位(*帧率) : std::string("未知"); }

void 跟踪请求(const std::string& 素材名称, const Uuid& 片段ID, double 开始, double 结束, double 初始化,
              const 归一化跟踪框& b, std::optional<double> 帧率, const std::filesystem::path& 文件) {
    logInfo(日志器(), "跟踪请求：素材=%s 片段=%s 范围=%f-%f 初始化=%f 目标框=(%f,%f,%f,%f) FPS=%s 文件=%s",
            素材名称.c_str(), 片段ID.text().c_str(), 开始, 结束, 初始化, b.x, b.y, b.width, b.height,
            帧率文本(帧率).c_str(), 路径(文件).c_str());
}

void 准备帧读取(const std::filesystem::path& 文件, double 开始, double 结束) {
    logInfo(日志器(), "准备启动视频帧读取：文件=%s 范围=%f-%f", 路径(文件).c_str(), 开始, 结束);
}

void 视频轨道(bool 已找到, std::optional<std::pair<double, double>> 编码尺寸, std::optional<视频方向> 方向,
              std::optional<double> 帧率) {
    // When no track was found the remaining arguments are ignored and the message is an error;
    // otherwise each missing property is written as 未知 on its own.
    if (!已找到) {
        记录固定文本(级别::错误, "视频轨道：未找到可用视频轨道");
        return;
    }
    const std::string size =
        编码尺寸 ? shortestDouble(编码尺寸->first) + "x" + shortestDouble(编码尺寸->second) : std::string("未知");
    const std::string orientation = 方向 ? std::string(视频方向名称(*方向)) : std::string("未知");
    logInfo(日志器(), "视频轨道：已找到 编码尺寸=%s 方向=%s 源FPS=%s", size.c_str(), orientation.c_str(),
            帧率文本(帧率).c_str());
}

void 开始读取成功() { 记录固定文本(级别::信息, "视频帧读取：startReading 已成功"); }

void 首帧已读取(int64_t 帧, double 时间) {
    // int64_t is plain long on some platforms while %lld needs long long, hence the cast here and
    // in the other messages.
    logInfo(日志器(), "视频帧读取：第一帧已读取 帧=%lld 时间=%f", static_cast<ll>(帧), 时间);
}

void 帧缓存分块(double 开始, double 结束, int64_t 帧数, int64_t 估算内存) {
    logInfo(日志器(), "视频帧缓存分块：范围=%f-%f 帧数=%lld 估算内存=%lld bytes", 开始, 结束, static_cast<ll>(帧数),
            static_cast<ll>(估算内存));
}

void 跟踪失败(const 跟踪引擎错误& e) { logError(日志器(), "跟踪失败：%s", e.显示消息().c_str()); }

// Uses the same prefix as 跟踪失败, so one search finds both kinds of failure.
void 跟踪失败错误(std::string_view 描述) {
    const std::string text(描述);
    logError(日志器(), "跟踪失败：%s", text.c_str());
}

void 高精度跟踪器已启动() { 记录固定文本(级别::信息, "高精度跟踪器：已启动"); }

void 算法后端(bool OpenCV可用, std::string_view 名称, std::string_view 版本) {
    // Both views are copied because %s needs terminated text.
    const std::string name(名称), version(版本);
    logInfo(日志器(), "高精度跟踪器算法后端：%s 名称=%s 版本=%s", OpenCV可用 ? "OpenCV核心" : "Builtin回退",
            name.c_str(), version.c_str());
}

void 管线阶段(跟踪处理阶段 阶段) {
    const std::string raw(enumRawValue(阶段)), text(显示文本(阶段));
    logInfo(日志器(), "跟踪管线阶段：%s（%s）", raw.c_str(), text.c_str());
}

void 实际后端(跟踪方向来源 方向, int64_t 帧, 跟踪算法后端 后端, const std::optional<std::string>& 回退原因) {
    // A missing reason is written as 无, whereas a reason that is present but empty leaves the
    // field blank.
    logInfo(日志器(), "跟踪实际后端：方向=%s 帧=%lld 后端=%s 回退原因=%s", 方向文本(方向), static_cast<ll>(帧),
            原始(后端).c_str(), 回退原因 ? 回退原因->c_str() : "无");
}

void 工作分辨率(double 源宽, double 源高, double 目标宽, double 目标高, double 目标最长边, int64_t 工作分辨率) {
    logInfo(日志器(), "高精度跟踪工作分辨率：源尺寸=%fx%f 目标源像素=%fx%f 目标最长边=%f 工作分辨率=%lld", 源宽, 源高,
            目标宽, 目标高, 目标最长边, static_cast<ll>(工作分辨率));
}

// The texts below are built before the log call, so their cost is paid even when debug output is
// off. There is no sampling here; how often this runs is up to the caller.
void 跟踪质量(const 跟踪质量记录& r) {
    const std::string state(enumRawValue(r.状态)), grade(enumRawValue(r.等级));
    // Stays 无 when the record carries no snapshot, which differs from a snapshot whose counts are
    // all 0.
    std::string realism = "无";
    if (r.真实性) {
        realism = "OpenCV帧=" + std::to_string(r.真实性->OpenCV处理帧数) +
                  " 成功=" + std::to_string(r.真实性->OpenCV成功处理帧数) +
                  " 回退=" + std::to_string(r.真实性->Builtin回退帧数);
    }
    const std::string scale = 最短或未知(r.尺度置信度);
    std::string position = "无";
    if (r.位置) {
        char text[160];
        // snprintf bounds the text to the buffer, so extremely large coordinates shorten the
        // message instead of overrunning it.
        std::snprintf(text, sizeof text, "应用中心=%f,%f 置信度=%f 采用测量=%s", r.位置->应用中心X, r.位置->应用中心Y,
                      r.位置->置信度, 布尔(r.位置->是否采用测量));
        position = text;
    }
    // Placeholders and arguments pair up by position and type. A field added to the text needs its
    // argument at the same place, since a mismatch in a printf-style call is undefined behaviour.
    logDebug(日志器(),
             "跟踪质量：方向=%s 帧=%lld 状态=%s 质量=%f 等级=%s 特征点=%lld 有效=%lld 内点=%lld 光流后端=%s 真实性=%s "
             "前后向误差=%f 模板分数=%f 残差=%f 尺度置信度=%s 搜索区域=%f,%f,%f,%f 目标框=%f,%f,%f,%f 可用=%s "
             "工作尺寸=%fx%f 位置=%s",
             方向文本(r.方向), static_cast<ll>(r.帧), state.c_str(), r.质量, grade.c_str(), static_cast<ll>(r.特征点),
             static_cast<ll>(r.有效特征点), static_cast<ll>(r.内点), 原始(r.光流后端).c_str(), realism.c_str(),
             r.前后向误差, r.模板分数, r.运动残差, scale.c_str(), r.搜索区域[0], r.搜索区域[1], r.搜索区域[2],
             r.搜索区域[3], r.目标框[0], r.目标框[1], r.目标框[2], r.目标框[3], 布尔(r.目标框可用), r.工作宽, r.工作高,
             position.c_str());
}

void 初始化成功(int64_t 特征点) {
    logInfo(日志器(), "高精度跟踪器：初始化成功 特征点=%lld", static_cast<ll>(特征点));
}

void 启动耗时(const 跟踪启动阶段耗时& t) {
    // Holds the text for a missing preview time and is overwritten when there is one. It is
    // printed with %s, unlike the other times, because it may be a word.
    char preview[64] = "未知";
    if (t.首个预览) std::snprintf(preview, sizeof preview, "%.4f", *t.首个预览);
    logInfo(日志器(),
            "跟踪启动耗时：T0媒体=%fs T1初始化读取=%fs T2工作图像=%fs T3金字塔=%fs T4特征=%fs T5模板=%fs "
            "T6初始化=%fs T8首结果=%fs T9首预览=%ss",
            t.媒体准备, t.初始化帧读取, t.工作图像, t.金字塔, t.特征点, t.原始模板, t.跟踪器初始化, t.首个结果, preview);
}

// Not sampled: each call sends one debug message.
void ROI(跟踪方向来源 方向, double 工作宽, double 工作高, double x, double y, double 宽, double 高) {
    logDebug(日志器(), "ROI：方向=%s 工作尺寸=%fx%f 区域=%f,%f,%f,%f", 方向文本(方向), 工作宽, 工作高, x, y, 宽, 高);
}

void 首个结果(int64_t 帧, double 时间, bool 有预览) {
    logInfo(日志器(), "高精度跟踪器：首个跟踪结果已产生 帧=%lld 时间=%f 有预览=%s", static_cast<ll>(帧), 时间,
            布尔(有预览));
}

void 目标框尺度(跟踪方向来源 方向, int64_t 帧, double 原始值, double 应用, double 置信度, bool 采用) {
    logDebug(日志器(), "目标框尺度：方向=%s 帧=%lld 原始=%f 应用=%f 置信度=%f 采用=%s", 方向文本(方向),
             static_cast<ll>(帧), 原始值, 应用, 置信度, 布尔(采用));
}

// A slow frame gets through whatever its number: frame 7 is written at 0.25 s but not at 0.24 s,
// while frame 15 is written at either.
bool 帧性能应记录(int64_t 帧, double 总耗时) { return 按帧采样(帧) || 总耗时 >= 0.25; }

void 帧性能(跟踪方向来源 方向, int64_t 帧, const 跟踪帧耗时统计& t) {
    // Tested before any text is built, so skipped frames cost almost nothing.
    if (!帧性能应记录(帧, t.总耗时)) return;
    logDebug(日志器(), "跟踪帧性能：方向=%s 帧=%lld 总=%fs 解码=%fs 工作图像=%fs 金字塔=%fs 光流=%fs RANSAC=%fs 模板=%fs",
             方向文本(方向), static_cast<ll>(帧), t.总耗时, t.解码耗时, t.工作图像耗时, t.金字塔耗时, t.光流耗时,
             t.RANSAC耗时, t.模板耗时);
}

void 预览时序(跟踪方向来源 方向, int64_t 帧, double 解码时刻, double 跟踪完成时刻, double 结果发布时刻, bool 有预览) {
    if (!按帧采样(帧)) return;
    logDebug(日志器(),
             "跟踪预览时序：方向=%s 帧=%lld decodeTimestamp=%f trackingCompletedTimestamp=%f "
             "resultPublishedTimestamp=%f preview=%s",
             方向文本(方向), static_cast<ll>(帧), 解码时刻, 跟踪完成时刻, 结果发布时刻, 布尔(有预览));
}

void 方向完成(跟踪方向来源 方向, int64_t 帧数, double 秒, bool 到达边界) {
    // A duration of zero or less gives a rate of 0 instead of a division by zero; 300 frames in 10
    // s give 30.
    const double fps = 秒 > 0 ? static_cast<double>(帧数) / 秒 : 0.0;
    logInfo(日志器(), "跟踪方向完成：方向=%s 帧数=%lld 耗时=%fs 平均FPS=%f 到达边界=%s", 方向文本(方向),
            static_cast<ll>(帧数), 秒, fps, 布尔(到达边界));
}

void 反向分块预取(double 开始, double 结束, double 目标时长) {
    logDebug(日志器(), "反向分块预取：范围=%f-%f 目标时长=%fs", 开始, 结束, 目标时长);
}

// Lists the average time per stage, sorted by raw name so that the text doesn't depend on the
// order of the source container. Averages of 0.00125 s for a and 0.0035 s for b give
// a=1.25ms,b=3.50ms; no stages give an empty text.
std::string 阶段文本(const 跟踪性能聚合快照& s) {
    std::vector<std::pair<std::string, double>> entries;
    for (const auto& [stage, snap] : s.阶段) entries.emplace_back(std::string(enumRawValue(stage)), snap.平均耗时);
    // Plain byte order of UTF-8 is the order of the Unicode scalar values.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [name, average] : entries) {
        if (!out.empty()) out += ",";
        char ms[64];
        std::snprintf(ms, sizeof ms, "%.2fms", average * 1000.0);
        out += name + "=" + ms;
    }
    return out;
}

void 性能聚合(const 跟踪性能聚合快照& s) {
    logInfo(日志器(), "跟踪性能聚合：请求后端=%s 实际后端=%s 回退原因=%s 帧=%lld 慢帧=%lld 平均=%fs 最大=%fs 首结果=%fs 阶段=%s",
            原始(s.请求后端).c_str(), 原始(s.实际后端).c_str(), s.回退原因 ? s.回退原因->c_str() : "无",
            static_cast<ll>(s.帧数), static_cast<ll>(s.慢帧数), s.平均帧耗时, s.最大帧耗时, s.首结果耗时.value_or(0.0),
            阶段文本(s).c_str());
}

void 管线失败(跟踪失败阶段 阶段, std::string_view 原因) {
    const std::string raw(enumRawValue(阶段)), reason(原因);
    logError(日志器(), "跟踪管线失败：阶段=%s 原因=%s", raw.c_str(), reason.c_str());
}

void 管线完成(int64_t 处理帧数, double 秒, int64_t 最大缓存帧, int64_t 峰值估算内存) {
    // Same rule as in 方向完成: no positive duration, rate 0.
    const double fps = 秒 > 0 ? static_cast<double>(处理帧数) / 秒 : 0.0;
    logInfo(日志器(), "跟踪管线完成：处理帧数=%lld 耗时=%fs 平均FPS=%f 最大缓存帧=%lld 峰值估算内存=%lld bytes",
            static_cast<ll>(处理帧数), 秒, fps, static_cast<ll>(最大缓存帧), static_cast<ll>(峰值估算内存));
}

void OpenCV方向真实性(const std::vector<OpenCV方向真实性快照>& 快照) {
    // An empty list writes nothing at all, not even a heading.
    for (const auto& s : 快照) {
        logInfo(日志器(),
                "OpenCV真实性：方向=%s requestedBackend=%s actualBackend=%s OpenCVVersion=%s "
                "OpenCVCoreInitialized=%s OpenCVCoreReceivedRealVideoFrame=%s cppProcessFrameCount=%lld "
                "OpenCVProcessFrameCount=%lld BuiltinFallbackFrameCount=%lld fallbackReason=%s",
                方向文本(s.方向), 原始(s.请求后端).c_str(), 原始(s.实际后端).c_str(), s.OpenCV版本.c_str(),
                布尔(s.OpenCV核心已初始化), 布尔(s.OpenCV核心收到真实视频帧()), static_cast<ll>(s.cpp处理帧调用次数),
                static_cast<ll>(s.OpenCV处理帧数), static_cast<ll>(s.Builtin回退帧数), 拼接原因(s.回退原因).c_str());
    }
}

void OpenCV真实性总计(int64_t 总跟踪帧数, const std::vector<OpenCV方向真实性快照>& 快照) {
    int64_t opencv = 0, cpp = 0, builtin = 0;
    std::vector<std::string> reasons;
    for (const auto& s : 快照) {
        // Initialization snapshots are left out of the sums and of the reasons. With 3 fallback
        // frames forward, 2 backward and 1 at initialization, the total is 5.
        if (s.方向 == 跟踪方向来源::initialization) continue;
        opencv += s.OpenCV处理帧数;
        cpp += s.cpp处理帧调用次数;
        builtin += s.Builtin回退帧数;
        // Reasons are appended in snapshot order and repeats are kept, so the same reason in both
        // directions appears twice.
        reasons.insert(reasons.end(), s.回退原因.begin(), s.回退原因.end());
    }
    // The tracked-frame total comes from the caller and is not derived from the sums, so the two
    // can be compared in the log.
    logInfo(日志器(),
            "OpenCV真实性总计：totalTrackedFrames=%lld opencvProcessFrameCount=%lld cppProcessFrameCount=%lld "
            "builtinFallbackFrameCount=%lld fallbackReason=%s",
            static_cast<ll>(总跟踪帧数), static_cast<ll>(opencv), static_cast<ll>(cpp), static_cast<ll>(builtin),
            拼接原因(reasons).c_str());
}

void OpenCV回退(std::optional<double> 视频时间, 跟踪方向来源 方向, std::optional<int64_t> 帧, std::string_view 原因) {
    const std::string frame = 帧 ? std::to_string(*帧) : std::string("未知");
    const std::string reason(原因);
    // The wall time is taken while the message is written, so it marks the logging and not the
    // frame; the video time is given separately and may be 未知.
    logError(日志器(), "OpenCV→Builtin fallback：wallTimestamp=%f videoTimestamp=%s direction=%s frame=%s reason=%s",
             参考日期秒数(), 最短或未知(视频时间).c_str(), 方向文本(方向), frame.c_str(), reason.c_str());
}

void 切换Vision备用() { 记录固定文本(级别::错误, "高精度跟踪器：初始化阶段失败，切换 Vision 备用后端"); }

void 首帧预览显示(double 秒) { logInfo(日志器(), "跟踪预览：首帧已交给主线程显示 耗时=%fs", 秒); }

void 主线程显示时序(跟踪方向来源 方向, int64_t 帧, double 帧时间, std::optional<double> 跟踪完成时刻,
                    std::optional<double> 结果发布时刻, double 显示时刻) {
    // Samples by the same rule as 预览时序, so a frame logged there can be matched with its display
    // line by direction and number. Missing times are written as 0.
    if (!按帧采样(帧)) return;
    logDebug(日志器(),
             "跟踪预览时序：主线程显示 方向=%s 帧=%lld decodeTimestamp=%f trackingCompletedTimestamp=%f "
             "resultPublishedTimestamp=%f uiDisplayedTimestamp=%f",
             方向文本(方向), static_cast<ll>(帧), 帧时间, 跟踪完成时刻.value_or(0.0), 结果发布时刻.value_or(0.0), 显示时刻);
}

std::string 会话快照文本(const std::optional<跟踪预览会话快照>& s) {
    if (!s) {
        // Has to keep the same keys in the same order as the text built below, so that lines with
        // and without a session can be read alike.
        return "mediaID=未知 mediaGeneration=未知 previewGeneration=未知 previewStreamID=未知 previewConsumerID=未知 "
               "consumerStarted=false consumerCancelled=false consumerFinished=false yieldEnqueued=0 yieldDropped=0 "
               "yieldTerminated=0";
    }
    auto id = [](const std::optional<Uuid>& u) { return u ? u->text() : std::string("未知"); };
    // Within a session a missing id is 未知 but a missing generation is 0; only the text without a
    // session writes generations as 未知.
    return "mediaID=" + id(s->媒体ID) + " mediaGeneration=" + std::to_string(s->媒体代.value_or(0)) +
           " previewGeneration=" + std::to_string(s->预览代.value_or(0)) + " previewStreamID=" + id(s->预览流ID) +
           " previewConsumerID=" + id(s->消费者ID) + " consumerStarted=" + 布尔(s->消费者已启动) +
           " consumerCancelled=" + 布尔(s->消费者已取消) + " consumerFinished=" + 布尔(s->消费者已完成) +
           " yieldEnqueued=" + std::to_string(s->入队数) + " yieldDropped=" + std::to_string(s->合并丢弃数) +
           " yieldTerminated=" + std::to_string(s->通道终止数);
}

// Puts one block per direction in list order, separated by spaced bars. Sequence numbers and video
// times are shown as first-last pairs, such as seq=1-28, and a missing end is written as 0. An
// empty list gives an empty text.
std::string 方向快照文本(const std::vector<跟踪预览链路方向快照>& 方向) {
    std::string out;
    for (const auto& d : 方向) {
        if (!out.empty()) out += " | ";
        out += std::string(enumRawValue(d.方向)) + ":decoded=" + std::to_string(d.解码帧数) +
               ",result=" + std::to_string(d.跟踪结果产生数) + ",resultWithFrame=" + std::to_string(d.有预览结果产生数) +
               ",eventCreated=" + std::to_string(d.预览事件产生数) + ",accepted=" + std::to_string(d.事件接收数) +
               ",state=" + std::to_string(d.状态更新数) + ",ui=" + std::to_string(d.UI显示数) +
               ",seq=" + std::to_string(d.首个序列.value_or(0)) + "-" + std::to_string(d.最后序列.value_or(0)) +
               ",video=" + shortestDouble(d.首个视频时间.value_or(0.0)) + "-" +
               shortestDouble(d.最后视频时间.value_or(0.0));
    }
    return out;
}

void 预览链路总结(const std::optional<Uuid>& 会话ID, const std::optional<跟踪预览会话快照>& 会话,
                  const std::vector<跟踪预览链路方向快照>& 方向) {
    const std::string id = 会话ID ? 会话ID->text() : std::string("未知");
    // Session and direction texts are joined by a space into one line, so the summary of a run
    // stays together even when other threads are logging.
    logInfo(日志器(), "跟踪预览链路总结：sessionID=%s %s %s", id.c_str(), 会话快照文本(会话).c_str(),
            方向快照文本(方向).c_str());
}

}  // namespace velmora::跟踪启动诊断日志
