#include "tracking/highprecision/engine/高精度跟踪器.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "platform/media/media_error.h"
#include "tracking/basic/Vision基础跟踪器.h"
#include "tracking/core/跟踪预览链路诊断.h"
#include "tracking/framecache/跟踪帧块.h"
#include "tracking/frames/OpenCV跟踪后端.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/highprecision/engine/跟踪分块预取器.h"
#include "tracking/highprecision/跟踪工作分辨率选择.h"
#include "tracking/highprecision/engine/高精度跟踪核心.h"
#include "tracking/highprecision/高精度跟踪规则.h"
#include "tracking/log/跟踪启动诊断日志.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;
namespace 日志 = 跟踪启动诊断日志;
namespace 进度规则 = 跟踪管线进度规则;

constexpr double 帧时间容差 = 1e-4;
constexpr double 分块重叠 = 1.0 / 600;
constexpr double 正向预览频率 = 30;

double 秒自(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
double 墙钟秒() { return 日志::参考日期秒数(); }

std::string 丢失消息(double t) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", t);
    return std::string("跟踪在") + text + "秒处失去目标";
}

// A shared BGRA copy of a working frame's preview image.
std::optional<跟踪预览图像> 预览图像(const 跟踪工作帧& f) {
    auto image = f.预览图像();
    if (!image || image->empty()) return std::nullopt;
    auto bgra = std::make_shared<cv::Mat>();
    const int code = image->channels() == 1 ? cv::COLOR_GRAY2BGRA
                     : image->channels() == 3 ? cv::COLOR_BGR2BGRA
                                              : -1;
    if (code < 0)
        *bgra = image->clone();
    else
        cv::cvtColor(*image, *bgra, code);
    return 跟踪预览图像{bgra->cols, bgra->rows, static_cast<int>(bgra->step[0]),
                        std::shared_ptr<const uint8_t>(bgra, bgra->data)};
}

// The reason a failure shows: what is wrong with the file in the user's
// words, else none. The media layer's detail and what OpenCV or the library
// says are written to the log only.
std::string 原因文本(const std::exception& x) {
    日志::跟踪失败错误(x.what());
    if (const auto* media = dynamic_cast<const MediaError*>(&x)) return std::string(mediaErrorUserMessage(media->code()));
    return {};
}

跟踪引擎错误 作为引擎错误(std::exception_ptr e, 跟踪失败阶段 阶段, bool 保留引擎错误) {
    try {
        std::rethrow_exception(e);
    } catch (const 跟踪引擎异常& x) {
        if (保留引擎错误) return x.错误;
        return 跟踪引擎错误::管线失败(阶段, x.错误.诊断原因());
    } catch (const std::exception& x) {
        return 跟踪引擎错误::管线失败(阶段, 原因文本(x));
    } catch (...) {
        return 跟踪引擎错误::管线失败(阶段, "未知错误");
    }
}

}  // namespace

// The wrapping handler of the backup outlives nothing: it reaches the engine
// only through this, which the destructor clears first.
struct 高精度跟踪器::生命 {
    std::mutex 锁;
    高精度跟踪器* 引擎 = nullptr;
};

struct 高精度跟踪器::运行上下文 {
    explicit 运行上下文(跟踪请求 q) : 请求(std::move(q)) {}
    跟踪请求 请求;
    Uuid id;
    跟踪事件处理器 处理器;
    CancelToken 任务;
    Clock::time_point 开始 = Clock::now();
    std::mutex 序列锁;
    int64_t 当前序列 = 0;
    int64_t 工作分辨率 = 720;
    std::optional<跟踪分块策略> 分块策略;
    std::optional<跟踪工作帧> 初始化帧;
    std::optional<高精度跟踪核心::流式方向状态> 正向状态;
    std::unique_ptr<跟踪分块预取器> 预取器;
    // The start of the range the prefetcher is reading, while it reads one.
    std::optional<double> 预取开始;
    int64_t 初始化缓存帧数 = 0;
    int64_t 初始化缓存字节数 = 0;

    int64_t 下一序列() {
        std::lock_guard lock(序列锁);
        return ++当前序列;
    }
    double 区间长度() const { return std::max(请求.时间范围.结束时间 - 请求.时间范围.开始时间, 0.0); }
};

高精度跟踪器::高精度跟踪器() : 高精度跟踪器(高精度跟踪配置::默认(), std::make_shared<Vision基础跟踪器>()) {}

高精度跟踪器::高精度跟踪器(高精度跟踪配置 配置, std::shared_ptr<跟踪引擎> 备用)
    : 配置_(std::move(配置)), 备用_(std::move(备用)), 生命_(std::make_shared<生命>()) {
    生命_->引擎 = this;
}

高精度跟踪器::~高精度跟踪器() {
    {
        std::lock_guard lock(生命_->锁);
        生命_->引擎 = nullptr;
    }
    std::shared_ptr<视频帧读取器> reader;
    std::shared_ptr<std::counting_semaphore<>> pause;
    bool handedOver = false;
    {
        std::lock_guard lock(运行_.锁);
        handedOver = 已转交_;
        if (是否进行中(运行_.状态)) 运行_.状态 = 跟踪运行状态::已取消;
        当前任务_.cancel();
        运行_.当前任务ID.reset();
        reader = 运行_.当前读取器;
        pause = 运行_.暂停信号;
    }
    if (reader) reader->取消读取();
    if (pause) pause->release();
    if (handedOver && 备用_) 备用_->取消();
    工作线程_.全部等待结束();
}

跟踪运行状态 高精度跟踪器::状态() const {
    std::lock_guard lock(运行_.锁);
    return 运行_.状态;
}

bool 高精度跟踪器::已转交备用() const {
    std::lock_guard lock(运行_.锁);
    return 已转交_;
}

void 高精度跟踪器::开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) {
    auto r = std::make_shared<运行上下文>(请求);
    r->处理器 = 处理器;
    {
        std::unique_lock lock(运行_.锁);
        if (运行_.拒绝并发开始(lock, 处理器)) return;
        运行_.状态 = 跟踪运行状态::运行中;
        运行_.当前处理器 = 处理器;
        运行_.当前任务ID = Uuid::generate();
        当前任务_ = CancelToken::create();
        已产出帧_ = false;
        已转交_ = false;
        运行_.当前读取器.reset();
        运行_.暂停信号 = std::make_shared<std::counting_semaphore<>>(0);
        r->id = *运行_.当前任务ID;
        r->任务 = 当前任务_;
    }
    if (处理器) 处理器(跟踪事件::状态(跟踪运行状态::运行中));

    日志::高精度跟踪器已启动();
    const bool available = OpenCV跟踪后端::是否可用();
    const std::string version = OpenCV跟踪后端::版本();
    统计_.记录请求(跟踪算法后端::openCV, version, available);
    const auto requested = available ? 跟踪算法后端::openCV : 跟踪算法后端::builtinFallback;
    日志::算法后端(available, available ? 后端名称 : 回退后端名称, version);
    性能聚合器_.重置(requested, requested);
    if (!available) 性能聚合器_.设置实际后端(跟踪算法后端::builtinFallback, std::string("OpenCV核心不可用"));

    工作线程_.启动([this, r] { 运行(r); });
}

void 高精度跟踪器::暂停() {
    跟踪事件处理器 h;
    bool handedOver = false;
    {
        std::lock_guard lock(运行_.锁);
        if (运行_.状态 != 跟踪运行状态::运行中) return;
        运行_.状态 = 跟踪运行状态::已暂停;
        handedOver = 已转交_;
        h = 运行_.当前处理器;
    }
    if (handedOver && 备用_) 备用_->暂停();
    if (h) h(跟踪事件::状态(跟踪运行状态::已暂停));
}

void 高精度跟踪器::继续() {
    跟踪事件处理器 h;
    bool handedOver = false;
    std::shared_ptr<std::counting_semaphore<>> pause;
    {
        std::lock_guard lock(运行_.锁);
        if (运行_.状态 != 跟踪运行状态::已暂停) return;
        运行_.状态 = 跟踪运行状态::运行中;
        handedOver = 已转交_;
        pause = 运行_.暂停信号;
        h = 运行_.当前处理器;
    }
    if (handedOver && 备用_) 备用_->继续();
    if (pause) pause->release();
    if (h) h(跟踪事件::状态(跟踪运行状态::运行中));
}

void 高精度跟踪器::取消() {
    跟踪事件处理器 h;
    bool handedOver = false;
    std::shared_ptr<std::counting_semaphore<>> pause;
    std::shared_ptr<视频帧读取器> reader;
    {
        std::lock_guard lock(运行_.锁);
        if (!是否进行中(运行_.状态)) return;
        运行_.状态 = 跟踪运行状态::已取消;
        handedOver = 已转交_;
        pause = 运行_.暂停信号;
        reader = 运行_.当前读取器;
        h = 运行_.当前处理器;
    }
    if (pause) pause->release();
    if (reader) reader->取消读取();
    if (handedOver && 备用_) 备用_->取消();
    if (h) h(跟踪事件::状态(跟踪运行状态::已取消));
}

// --- Run guards --------------------------------------------------------------------

bool 高精度跟踪器::是否当前运行(const 运行上下文& r) { return 运行_.是否当前运行(r.id) && !r.任务.isCancelled(); }

bool 高精度跟踪器::等待继续(const 运行上下文& r) {
    return 运行_.等待继续(r.id, [&r] { return r.任务.isCancelled(); });
}

void 高精度跟踪器::发送(运行上下文& r, const 跟踪事件& e) {
    if (r.处理器) r.处理器(e);
}

// --- The run -------------------------------------------------------------------------

void 高精度跟踪器::运行(const std::shared_ptr<运行上下文>& rp) {
    运行上下文& r = *rp;
    const 跟踪请求& q = r.请求;
    auto snapshots = [this] {
        const auto all = 统计_.全部快照();
        日志::OpenCV方向真实性(all);
        int64_t frames = 0;
        for (const auto& s : all) frames += s.OpenCV处理帧数 + s.Builtin回退帧数;
        日志::OpenCV真实性总计(frames, all);
    };
    if (!是否当前运行(r)) {
        snapshots();
        return;
    }
    const double length = r.区间长度();
    try {
        const auto& range = q.时间范围;
        if (!(range.开始时间 <= q.初始化时间 && q.初始化时间 <= range.结束时间) || !(q.初始跟踪框.width > 0) ||
            !(q.初始跟踪框.height > 0))
            throw 跟踪引擎异常(跟踪引擎错误::时间范围无效());

        const auto track = 视频帧读取器::读取视频轨道信息(q.素材.文件URL);
        std::optional<cv::Size2d> size;
        if (track) size = cv::Size2d(track->视觉像素尺寸.first, track->视觉像素尺寸.second);
        else if (q.素材.宽度 && q.素材.高度 && *q.素材.宽度 >= 1 && *q.素材.高度 >= 1)
            size = cv::Size2d(double(*q.素材.宽度), double(*q.素材.高度));
        const 跟踪工作分辨率选择 choice(size, 配置_, q.初始跟踪框.width, q.初始跟踪框.height);
        r.工作分辨率 = choice.工作分辨率;
        日志::工作分辨率(choice.源视觉尺寸.width, choice.源视觉尺寸.height, choice.目标源像素尺寸.width,
                         choice.目标源像素尺寸.height, choice.目标源最长边, choice.工作分辨率);
        // Decided before reading, so that an absurd frame rate is refused as a set-up error.
        r.分块策略.emplace(track && track->源帧率 ? track->源帧率 : q.素材.帧率, r.工作分辨率, std::nullopt);

        日志::管线阶段(跟踪处理阶段::preparing);
        发送(r, 跟踪事件::进度(任务进度模型(0, std::nullopt, q.初始化时间, length, 0, 任务状态::tracking,
                                            跟踪处理阶段::preparing)));
        日志::管线阶段(跟踪处理阶段::initializing);

        // Initialization read: the frames nearest the initialization time.
        // A pause holds the read at its next frame.
        auto current = [this, &r](const 视频读取帧&) { return 等待继续(r); };
        auto progress = [this, &r, length](int64_t, double t, double f) {
            if (!是否当前运行(r)) return;
            发送(r, 跟踪事件::进度(任务进度模型(0, std::nullopt, t, length, std::min(0.005 + 0.015 * f, 0.02),
                                                任务状态::tracking, 跟踪处理阶段::initializing)));
        };
        auto chunk = 跟踪帧缓存::读取分块(q.素材, r.工作分辨率, 36, 3, progress, current,
                                          std::max(range.开始时间, q.初始化时间 - 0.18),
                                          std::min(range.结束时间, q.初始化时间 + 0.18), q.初始化时间);
        if (chunk.帧数组.empty() && 是否当前运行(r)) {
            chunk = 跟踪帧缓存::读取分块(q.素材, r.工作分辨率, 90, 3, nullptr, current,
                                         std::max(range.开始时间, q.初始化时间 - 0.5),
                                         std::min(range.结束时间, q.初始化时间 + 0.5), q.初始化时间);
        }
        if (!是否当前运行(r)) {
            snapshots();
            return;
        }
        if (chunk.帧数组.empty()) throw 跟踪引擎异常(跟踪引擎错误::初始化帧读取失败());
        r.初始化缓存帧数 = chunk.峰值缓存帧数;
        r.初始化缓存字节数 = chunk.估算内存字节数;

        size_t best = 0;
        for (size_t i = 1; i < chunk.帧数组.size(); ++i)
            if (std::abs(chunk.帧数组[i].当前时间 - q.初始化时间) < std::abs(chunk.帧数组[best].当前时间 - q.初始化时间))
                best = i;
        r.初始化帧 = chunk.帧数组[best];
        const 跟踪工作帧& F = *r.初始化帧;
        const auto& box = q.初始跟踪框;
        // A box or picture too small to follow is refused by the sides the
        // backup refuses as well.
        if (F.宽度() < Vision基础跟踪器::最小画面边 || F.高度() < Vision基础跟踪器::最小画面边 ||
            !(box.width * double(F.宽度()) >= double(Vision基础跟踪器::最小目标边)) ||
            !(box.height * double(F.高度()) >= double(Vision基础跟踪器::最小目标边)))
            throw 跟踪引擎异常(跟踪引擎错误::目标框无效());
        r.正向状态 = 高精度跟踪核心::流式方向状态::创建(F, 跟踪方向来源::forward, 配置_, &统计_, box.x, box.y,
                                                         box.width, box.height);
        if (!r.正向状态)
            throw 跟踪引擎异常(跟踪引擎错误::管线失败(跟踪失败阶段::trackerInitializationFailed,
                                                     "无法从初始化帧建立跟踪状态"));
        if (r.正向状态->当前特征点.empty())
            throw 跟踪引擎异常(跟踪引擎错误::管线失败(跟踪失败阶段::trackerInitializationFailed,
                                                     "目标区域未检测到有效特征点"));

        const auto& S = *r.正向状态;
        日志::实际后端(跟踪方向来源::forward, F.帧编号, S.实际后端,
                       S.实际后端 == 跟踪算法后端::openCV ? std::nullopt
                                                           : std::optional<std::string>("特征点检测使用Builtin回退"));
        日志::初始化成功(S.特征点数量());
        跟踪启动阶段耗时 startup;
        startup.媒体准备 = chunk.媒体准备耗时;
        startup.初始化帧读取 = chunk.总解码耗时;
        startup.工作图像 = chunk.总工作图像耗时;
        startup.特征点 = S.初始化特征耗时;
        startup.原始模板 = S.初始化模板耗时;
        startup.跟踪器初始化 = S.初始化总耗时;
        startup.首个结果 = 秒自(r.开始);
        日志::启动耗时(startup);
        const cv::Rect2d region = S.搜索区域();
        日志::ROI(跟踪方向来源::forward, double(F.宽度()), double(F.高度()), region.x, region.y, region.width,
                  region.height);

        跟踪帧结果参数 p;
        p.帧编号 = F.帧编号;
        p.当前时间 = F.当前时间;
        p.目标位置 = box;
        p.跟踪置信度 = 1.0;
        p.帧状态 = 跟踪帧状态::跟踪中;
        p.方向来源 = 跟踪方向来源::initialization;
        p.特征点数量 = p.有效特征点数量 = p.内点数量 = S.特征点数量();
        p.跟踪质量 = 1.0;
        p.质量等级 = 跟踪质量等级::good;
        p.实际后端 = S.实际后端;
        p.回退原因 = S.最近回退原因;
        p.处理进度 = 任务进度模型(0, std::nullopt, F.当前时间, length, 进度规则::初始化完成进度, 任务状态::tracking,
                                  跟踪处理阶段::initializing);
        const 跟踪帧结果 init = 跟踪帧结果::创建(p);
        {
            std::lock_guard lock(运行_.锁);
            if (运行_.当前任务ID == r.id) 已产出帧_ = true;
        }
        性能聚合器_.记录首结果耗时(秒自(r.开始));
        std::shared_ptr<const 跟踪预览帧> preview;
        if (auto image = 预览图像(F)) {
            preview = std::make_shared<const 跟踪预览帧>(*image, F.帧编号, F.当前时间, q.会话ID, r.下一序列(),
                                                         跟踪方向来源::initialization, 跟踪预览来源::workingROI,
                                                         std::nullopt, std::nullopt);
        }
        const 跟踪帧事件 event(init, preview, q.会话ID, preview ? preview->预览序列 : std::nullopt, q.素材.id,
                               q.媒体代);
        if (q.预览链路诊断) {
            q.预览链路诊断->记录结果产生(event);
            q.预览链路诊断->记录事件产生(event);
        }
        发送(r, 跟踪事件::帧结果(event));
        发送(r, 跟踪事件::进度(init.处理进度));
        日志::首个结果(F.帧编号, F.当前时间, preview != nullptr);
        日志::管线阶段(跟踪处理阶段::forward);
        // The run's results start with the initialization frame.
        std::vector<跟踪帧结果> results{init};

        // The first backward chunk is decoded while the forward pass runs.
        const double t0 = F.当前时间;
        const double d = std::clamp(r.分块策略->分块时长, 0.5, 2.0);
        r.预取器 = std::make_unique<跟踪分块预取器>();
        const double ps = std::max(range.开始时间, t0 - d), pe = std::min(t0 + 分块重叠, range.结束时间);
        if (ps <= pe && t0 - range.开始时间 > 帧时间容差) {
            r.预取器->开始预取(q.素材, r.工作分辨率, 跟踪分块预取器::最大分块帧数(), 0,
                               [this, &r] { return 是否当前运行(r); }, ps, pe, pe);
            r.预取开始 = ps;
        }

        auto forward = 正向跟踪(r);
        日志::方向完成(跟踪方向来源::forward, int64_t(forward.帧结果.size()), forward.耗时, forward.到达边界);
        if (运行_.是否已取消或过期(r.id) || r.任务.isCancelled()) {
            r.预取器.reset();
            snapshots();
            return;
        }
        日志::管线阶段(跟踪处理阶段::backward);
        auto backward = 反向跟踪(r);
        日志::方向完成(跟踪方向来源::backward, int64_t(backward.帧结果.size()), backward.耗时, backward.到达边界);
        r.预取器.reset();
        if (运行_.是否已取消或过期(r.id) || r.任务.isCancelled()) {
            snapshots();
            return;
        }
        results.insert(results.end(), forward.帧结果.begin(), forward.帧结果.end());
        results.insert(results.end(), backward.帧结果.begin(), backward.帧结果.end());

        日志::管线阶段(跟踪处理阶段::merging);
        const double last = results.back().当前时间;
        发送(r, 跟踪事件::进度(任务进度模型(int64_t(results.size()), std::nullopt, last, length, 进度规则::合并进度,
                                            任务状态::tracking, 跟踪处理阶段::merging)));
        const int64_t maxFrames =
            std::max({r.初始化缓存帧数, forward.最大缓存帧数, backward.最大缓存帧数});
        const int64_t maxBytes =
            std::max({r.初始化缓存字节数, forward.峰值缓存字节数, backward.峰值缓存字节数});
        const int64_t skipped = forward.跳过帧数 + backward.跳过帧数;
        const bool complete = forward.到达边界 && backward.到达边界 && skipped == 0;
        // An incomplete run still delivers what it tracked, then says why it
        // stopped; the run ends before either is sent, so that a handler
        // calling back into the engine finds it over.
        跟踪结果 result(q.片段ID, q.素材.id, std::move(results), 引擎标识, 引擎版本, complete, q.初始化时间,
                        range.开始时间, range.结束时间, 秒自(r.开始));
        日志::性能聚合(性能聚合器_.快照());
        std::optional<跟踪引擎错误> error;
        if (complete) {
            日志::管线完成(int64_t(result.帧结果数组().size()) - 1, 秒自(r.开始), maxFrames, maxBytes);
        } else {
            error = forward.错误    ? *forward.错误
                    : backward.错误 ? *backward.错误
                    : forward.到达边界 && backward.到达边界
                        ? 视频帧读取器::跳过帧错误(forward.跳过帧数 > 0 ? 跟踪失败阶段::forwardPassFailed
                                                                        : 跟踪失败阶段::backwardPassFailed,
                                                   skipped)
                    : forward.到达边界
                        ? 跟踪引擎错误::管线失败(跟踪失败阶段::backwardPassFailed, "跟踪在前半段失去目标")
                        : 跟踪引擎错误::管线失败(跟踪失败阶段::forwardPassFailed, "跟踪在后半段失去目标");
            日志::管线失败(error->失败阶段(), error->诊断原因());
        }
        const bool stillCurrent = 运行_.设置运行状态(complete ? 跟踪运行状态::已完成 : 跟踪运行状态::失败, r.id);
        运行_.结束运行(r.id);
        if (stillCurrent) {
            发送(r, 跟踪事件::完成(std::move(result)));
            if (error) 发送(r, 跟踪事件::失败(*error));
            发送(r, 跟踪事件::状态(complete ? 跟踪运行状态::已完成 : 跟踪运行状态::失败));
        }
        snapshots();
    } catch (const 跟踪引擎异常& e) {
        日志::跟踪失败(e.错误);
        r.预取器.reset();
        初始化失败(r, e.错误);
        snapshots();
    } catch (const std::exception& e) {
        r.预取器.reset();
        初始化失败(r, 跟踪引擎错误::管线失败(跟踪失败阶段::invalidResult, 原因文本(e)));
        snapshots();
    }
}

void 高精度跟踪器::初始化失败(运行上下文& r, const 跟踪引擎错误& e) {
    日志::管线失败(e.失败阶段(), e.诊断原因());
    if (运行_.是否已取消或过期(r.id) || r.任务.isCancelled()) {
        运行_.结束运行(r.id);
        return;
    }
    // A box or picture too small to follow is refused here: the backup could
    // not follow it either.
    const bool refused = e.种类() == 跟踪引擎错误::情形::目标框无效;
    bool handOver = false;
    {
        std::lock_guard lock(运行_.锁);
        if (!refused && 运行_.当前任务ID == r.id && 是否进行中(运行_.状态) && !已转交_ && 备用_) {
            已转交_ = true;
            handOver = true;
        }
    }
    if (handOver) {
        日志::切换Vision备用();
        std::weak_ptr<生命> life = 生命_;
        const Uuid id = r.id;
        auto outer = r.处理器;
        备用_->开始跟踪(r.请求, [life, id, outer](const 跟踪事件& event) {
            // The backup's state becomes this engine's. Its 完成 or 失败
            // already ends the run here, before the terminal state that
            // follows it: a pause in between would otherwise be taken by
            // this engine and reported after the ending.
            std::optional<跟踪运行状态> s;
            if (event.运行状态()) s = *event.运行状态();
            if (event.种类() == 跟踪事件::情形::完成) s = 跟踪运行状态::已完成;
            if (event.种类() == 跟踪事件::情形::失败) s = 跟踪运行状态::失败;
            if (s) {
                if (auto l = life.lock()) {
                    std::lock_guard guard(l->锁);
                    if (高精度跟踪器* engine = l->引擎) {
                        std::lock_guard lock(engine->运行_.锁);
                        if (engine->运行_.当前任务ID == id && engine->已转交_) {
                            engine->运行_.状态 = *s;
                            if (!是否进行中(*s)) {
                                engine->运行_.当前处理器 = nullptr;
                                engine->运行_.当前任务ID.reset();
                                engine->已转交_ = false;
                            }
                        }
                    }
                }
            }
            if (outer) outer(event);
        });
        return;
    }
    const 跟踪引擎错误 failure = e.种类() == 跟踪引擎错误::情形::管线失败 || refused
                                   ? e
                                   : 跟踪引擎错误::管线失败(e.失败阶段(), e.诊断原因());
    if (!运行_.设置运行状态(跟踪运行状态::失败, r.id)) {
        运行_.结束运行(r.id);
        return;
    }
    运行_.结束运行(r.id);
    发送(r, 跟踪事件::失败(failure));
    发送(r, 跟踪事件::状态(跟踪运行状态::失败));
}

// --- Per-frame delivery ----------------------------------------------------------

void 高精度跟踪器::交付帧(运行上下文& r, 方向执行结果& pass, 跟踪帧结果 R, const 跟踪工作帧& F, bool 要预览) {
    const 跟踪请求& q = r.请求;
    const bool forward = R.方向来源 == 跟踪方向来源::forward;
    const auto& range = q.时间范围;
    const double fraction = forward ? 进度规则::正向进度(F.当前时间, range.开始时间, range.结束时间, q.初始化时间)
                                    : 进度规则::反向进度(F.当前时间, range.开始时间, range.结束时间, q.初始化时间);
    R.处理进度 = 任务进度模型(int64_t(pass.帧结果.size()) + 1, std::nullopt, F.当前时间, r.区间长度(),
                              std::clamp(fraction, 0.0, 1.0), 任务状态::tracking,
                              forward ? 跟踪处理阶段::forward : 跟踪处理阶段::backward);
    R.目标四边形.reset();
    pass.帧结果.push_back(R);

    if (R.实际后端 != 跟踪算法后端::未知) 性能聚合器_.设置实际后端(R.实际后端, R.回退原因);
    if (R.性能统计) {
        if (性能聚合器_.记录帧(*R.性能统计)) 日志::帧性能(R.方向来源, R.帧编号, *R.性能统计);
        性能聚合器_.记录首结果耗时(R.性能统计->总耗时);
    }
    const double tracked = 墙钟秒(), published = 墙钟秒();
    std::shared_ptr<const 跟踪预览帧> preview;
    if (要预览) {
        const auto tp = Clock::now();
        if (auto image = 预览图像(F)) {
            preview = std::make_shared<const 跟踪预览帧>(*image, F.帧编号, F.当前时间, q.会话ID, r.下一序列(),
                                                         R.方向来源, 跟踪预览来源::workingROI, tracked, published);
        }
        性能聚合器_.记录预览图像耗时(秒自(tp));
    }
    if (!是否当前运行(r)) return;
    const 跟踪帧事件 event(R, preview, q.会话ID, preview ? preview->预览序列 : std::nullopt, q.素材.id, q.媒体代);
    if (q.预览链路诊断) {
        q.预览链路诊断->记录结果产生(event);
        q.预览链路诊断->记录事件产生(event);
    }
    发送(r, 跟踪事件::帧结果(event));
    发送(r, 跟踪事件::进度(R.处理进度));
    日志::预览时序(R.方向来源, R.帧编号, F.当前时间, tracked, published, preview != nullptr);
    if (R.质量状态 == 跟踪质量状态::confirmedLost) {
        pass.错误 = 跟踪引擎错误::管线失败(
            forward ? 跟踪失败阶段::forwardPassFailed : 跟踪失败阶段::backwardPassFailed, 丢失消息(F.当前时间));
        pass.到达边界 = false;
    }
}

高精度跟踪器::方向执行结果 高精度跟踪器::正向跟踪(运行上下文& r) {
    const auto start = Clock::now();
    const 跟踪请求& q = r.请求;
    const 跟踪工作帧& init = *r.初始化帧;
    const double t0 = init.当前时间;
    方向执行结果 pass;
    pass.最大缓存帧数 = 2;
    pass.峰值缓存字节数 = init.估算内存字节数();
    std::optional<double> lastPreview;
    bool stopped = false;
    try {
        auto reader = std::make_shared<视频帧读取器>(q.素材, t0, std::max(q.时间范围.结束时间, t0 + 分块重叠));
        运行_.设置读取器(reader, r.id);
        reader->逐帧读取([&](const 视频读取帧& f) {
            if (!等待继续(r)) {
                stopped = true;
                return false;
            }
            if (q.预览链路诊断) q.预览链路诊断->记录解码帧(跟踪方向来源::forward);
            const double now = 墙钟秒();
            const bool wantPreview = 跟踪帧率限制器::应处理(lastPreview, now, 正向预览频率);
            if (wantPreview) lastPreview = now;
            auto F = 跟踪工作帧::从像素缓冲区(f.帧编号, f.像素缓冲区, reader->方向(), r.工作分辨率,
                                            跟踪帧缓存::预览最长边, wantPreview, f.当前时间, f.解码耗时);
            pass.峰值缓存字节数 = std::max(pass.峰值缓存字节数, init.估算内存字节数() + F.估算内存字节数());
            if (F.当前时间 <= t0 + 帧时间容差) return true;
            auto R = 高精度跟踪核心::处理帧(F, *r.正向状态);
            交付帧(r, pass, std::move(R), F, wantPreview);
            return pass.到达边界;
        });
        pass.跳过帧数 = reader->跳过帧数();
        运行_.清除读取器(r.id);
    } catch (const 跟踪引擎异常& e) {
        运行_.清除读取器(r.id);
        pass.错误 = e.错误;
        pass.到达边界 = false;
    } catch (...) {
        运行_.清除读取器(r.id);
        pass.错误 = 作为引擎错误(std::current_exception(), 跟踪失败阶段::forwardPassFailed, false);
        pass.到达边界 = false;
    }
    if (stopped || !是否当前运行(r)) pass.到达边界 = false;
    pass.耗时 = 秒自(start);
    return pass;
}

高精度跟踪器::方向执行结果 高精度跟踪器::反向跟踪(运行上下文& r) {
    const auto start = Clock::now();
    const 跟踪请求& q = r.请求;
    const 跟踪工作帧& init = *r.初始化帧;
    const double t0 = init.当前时间;
    const double rangeStart = q.时间范围.开始时间, rangeEnd = q.时间范围.结束时间;
    方向执行结果 pass;
    pass.最大缓存帧数 = 1;
    pass.峰值缓存字节数 = init.估算内存字节数();
    auto finish = [&]() -> 方向执行结果 {
        if (运行_.是否已取消或过期(r.id) || r.任务.isCancelled()) {
            pass.错误 = 跟踪引擎错误::用户取消();
            pass.到达边界 = false;
        }
        r.预取器.reset();
        pass.耗时 = 秒自(start);
        return std::move(pass);
    };

    const auto& box = q.初始跟踪框;
    auto state = 高精度跟踪核心::流式方向状态::创建(init, 跟踪方向来源::backward, 配置_, &统计_, box.x, box.y,
                                                    box.width, box.height);
    if (!state) {
        pass.错误 = 跟踪引擎错误::管线失败(跟踪失败阶段::trackerInitializationFailed, "无法建立前半段跟踪状态");
        pass.到达边界 = false;
        return finish();
    }
    const cv::Rect2d region = state->搜索区域();
    日志::ROI(跟踪方向来源::backward, double(init.宽度()), double(init.高度()), region.x, region.y, region.width,
              region.height);

    const double d = std::clamp(r.分块策略->分块时长, 0.5, 2.0);
    auto current = [this, &r] { return 是否当前运行(r); };
    double E = t0;
    while (E - rangeStart > 帧时间容差) {
        if (!是否当前运行(r)) {
            pass.错误 = 跟踪引擎错误::用户取消();
            pass.到达边界 = false;
            return finish();
        }
        const auto tw = Clock::now();
        std::optional<跟踪帧块> chunk;
        double chunkStart = 0;
        try {
            if (r.预取开始) {
                chunkStart = *r.预取开始;
                r.预取开始.reset();
                chunk = r.预取器->等待结果();
            } else {
                chunkStart = std::max(rangeStart, E - d);
                const double ce = std::min(E + 分块重叠, rangeEnd);
                chunk = 跟踪帧缓存::读取分块(q.素材, r.工作分辨率, 跟踪帧缓存::最大分块帧数, 0, nullptr,
                                            [&](const 视频读取帧&) { return current(); }, chunkStart, ce, ce);
            }
        } catch (...) {
            pass.错误 = 作为引擎错误(std::current_exception(), 跟踪失败阶段::backwardPassFailed, false);
            pass.到达边界 = false;
            return finish();
        }
        性能聚合器_.记录分块切换耗时(秒自(tw));
        pass.跳过帧数 += chunk->跳过帧数;
        if (!是否当前运行(r)) {
            pass.错误 = 跟踪引擎错误::用户取消();
            pass.到达边界 = false;
            return finish();
        }
        if (q.预览链路诊断)
            for (size_t k = 0; k < chunk->帧数组.size(); ++k) q.预览链路诊断->记录解码帧(跟踪方向来源::backward);
        pass.最大缓存帧数 = std::max(pass.最大缓存帧数, chunk->峰值缓存帧数 + 1);
        pass.峰值缓存字节数 =
            std::max(pass.峰值缓存字节数, chunk->估算内存字节数 + state->当前帧.估算内存字节数());

        // Frames not tracked yet, oldest first (tracked newest first below).
        std::vector<const 跟踪工作帧*> fresh;
        for (const auto& f : chunk->帧数组)
            if (f.当前时间 < state->当前帧.当前时间 - 帧时间容差) fresh.push_back(&f);
        std::sort(fresh.begin(), fresh.end(), [](auto* a, auto* b) { return a->当前时间 < b->当前时间; });
        // The walk goes on from the chunk's oldest frame when it brought new
        // frames. Without one, nothing lies between the chunk's start and E
        // (a gap in the timestamps), so it goes on from that start: never
        // from the same place again.
        double next = std::min(chunkStart, E - 帧时间容差);
        if (!fresh.empty()) {
            next = fresh.front()->当前时间;
            for (const auto& f : chunk->帧数组) next = std::min(next, f.当前时间);
        }
        if (next - rangeStart > 帧时间容差) {
            r.预取器 = std::make_unique<跟踪分块预取器>();
            const double ns = std::max(rangeStart, next - d), ne = std::min(next + 分块重叠, rangeEnd);
            r.预取器->开始预取(q.素材, r.工作分辨率, 跟踪分块预取器::最大分块帧数(), 0, current, ns, ne, ne);
            r.预取开始 = ns;
        }

        double previous = state->当前帧.当前时间;
        for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
            const 跟踪工作帧& F = **it;
            if (!(F.当前时间 < previous - 帧时间容差)) continue;
            if (!等待继续(r)) {
                pass.到达边界 = false;
                return finish();
            }
            交付帧(r, pass, 高精度跟踪核心::处理帧(F, *state), F, F.预览JPEG数据().has_value());
            previous = F.当前时间;
            if (!pass.到达边界) return finish();
        }
        E = next;
    }
    return finish();
}

}  // namespace velmora
