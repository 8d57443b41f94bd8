#include "tracking/basic/Vision基础跟踪器.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include "platform/media/media_error.h"
#include "platform/media/media_orientation.h"
#include "tracking/core/跟踪预览链路诊断.h"
#include "tracking/log/跟踪启动诊断日志.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

namespace Vision坐标转换 {

Vision矩形 转Vision矩形(const 归一化跟踪框& b) { return {b.x, 1.0 - b.y - b.height, b.width, b.height}; }

std::optional<归一化跟踪框> 转归一化跟踪框(const Vision矩形& r) {
    try {
        return 归一化跟踪框(r.x, 1.0 - (r.y + r.height), r.width, r.height);
    } catch (const 归一化跟踪框异常&) {
        return std::nullopt;
    }
}

}  // namespace Vision坐标转换

namespace {

// The tracker works on the upright picture scaled to at most this long side;
// boxes are normalized, so the scale never shows outside.
constexpr int 工作长边上限 = 640;
// The template the confidence is measured against.
const cv::Size 模板尺寸(48, 48);

跟踪预览图像 共享预览(const cv::Mat& bgra) {
    // The picture shares the frame's pixels; the shared pointer keeps them alive.
    auto holder = std::make_shared<cv::Mat>(bgra);
    return 跟踪预览图像{bgra.cols, bgra.rows, static_cast<int>(bgra.step[0]),
                        std::shared_ptr<const uint8_t>(holder, holder->data)};
}

cv::Rect 裁到图内(const cv::Rect& r, const cv::Size& s) { return r & cv::Rect(0, 0, s.width, s.height); }

// The template boxed on the initialization frame, at a fixed size.
cv::Mat 模板块(const cv::Mat& gray, const cv::Rect& box) {
    const cv::Rect inside = 裁到图内(box, gray.size());
    if (inside.width < 2 || inside.height < 2) return {};
    cv::Mat patch;
    cv::resize(gray(inside), patch, 模板尺寸, 0, 0, cv::INTER_AREA);
    return patch;
}

// How well the target's template matches the picture at the tracked box:
// the best normalized correlation (0...1) within a margin of a fifth of the
// box around it, at the box's scale. The margin keeps a box that sits a few
// pixels off a finely textured target from reading as lost.
double 相关置信度(const cv::Mat& gray, const cv::Rect& box, const cv::Mat& templ) {
    if (templ.empty() || box.width < 2 || box.height < 2) return 0.0;
    const double sx = double(模板尺寸.width) / box.width, sy = double(模板尺寸.height) / box.height;
    const int mx = std::max(1, box.width / 5), my = std::max(1, box.height / 5);
    const cv::Rect search = 裁到图内(cv::Rect(box.x - mx, box.y - my, box.width + 2 * mx, box.height + 2 * my), gray.size());
    if (search.width < 2 || search.height < 2) return 0.0;
    cv::Mat region;
    cv::resize(gray(search), region,
               cv::Size(std::max(1, int(std::lround(search.width * sx))), std::max(1, int(std::lround(search.height * sy)))),
               0, 0, cv::INTER_AREA);
    if (region.cols < templ.cols || region.rows < templ.rows) return 0.0;  // mostly outside the picture
    cv::Mat score;
    cv::matchTemplate(region, templ, score, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::minMaxLoc(score, nullptr, &best);
    return std::isfinite(best) ? std::clamp(best, 0.0, 1.0) : 0.0;
}

// CSRT with a calmer scale estimate: the default learning rate lets the box
// size wander by a fifth on a steady target.
cv::Ptr<cv::TrackerCSRT> 新跟踪器() {
    cv::TrackerCSRT::Params p;
    p.scale_lr = 0.01f;
    return cv::TrackerCSRT::create(p);
}

double 秒(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

struct Vision基础跟踪器::运行上下文 {
    explicit 运行上下文(跟踪请求 q) : 请求(std::move(q)) {}

    跟踪请求 请求;
    Uuid id;
    跟踪事件处理器 处理器;
    std::chrono::steady_clock::time_point 开始;
    std::vector<跟踪帧结果> 结果;
    int64_t 已处理 = 0;
    bool 已处理初始化帧 = false;
    // The initialization frame was the first frame of the range, so the
    // forward pass covered all of it.
    bool 覆盖整段 = false;
    std::optional<int64_t> 预计帧数;
    int64_t 预览序列 = 0;
    std::shared_ptr<视频帧读取器> 读取器;

    cv::Ptr<cv::Tracker> 跟踪器;
    cv::Rect 上次矩形;        // working pixels
    cv::Mat 上一工作帧;       // BGR, for a fresh tracker after a failure
    cv::Mat 模板;             // gray patch boxed on the initialization frame
};

Vision基础跟踪器::Vision基础跟踪器(配置 c) : 配置_(std::move(c)) {}

Vision基础跟踪器::~Vision基础跟踪器() {
    std::shared_ptr<视频帧读取器> reader;
    std::shared_ptr<std::counting_semaphore<>> pause;
    {
        std::lock_guard lock(运行_.锁);
        if (是否进行中(运行_.状态)) 运行_.状态 = 跟踪运行状态::已取消;
        运行_.当前任务ID.reset();
        reader = 运行_.当前读取器;
        pause = 运行_.暂停信号;
    }
    if (reader) reader->取消读取();
    if (pause) pause->release();
    工作线程_.全部等待结束();
}

std::optional<int64_t> Vision基础跟踪器::预计帧数(const 跟踪请求& 请求) {
    const auto& rate = 请求.素材.帧率;
    if (!rate || !std::isfinite(*rate) || *rate <= 0) return std::nullopt;
    const double frames = std::ceil((请求.时间范围.结束时间 - 请求.初始化时间) * *rate) + 1;
    if (!std::isfinite(frames)) return std::nullopt;
    return std::max<int64_t>(1, static_cast<int64_t>(std::clamp(frames, -1e15, 1e15)));
}

跟踪帧状态 Vision基础跟踪器::帧状态(double c) {
    if (c < 0.25) return 跟踪帧状态::目标丢失;
    if (c < 0.5) return 跟踪帧状态::低置信度;
    return 跟踪帧状态::跟踪中;
}

void Vision基础跟踪器::开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) {
    auto r = std::make_shared<运行上下文>(请求);
    {
        std::unique_lock lock(运行_.锁);
        if (运行_.拒绝并发开始(lock, 处理器)) return;
        运行_.状态 = 跟踪运行状态::运行中;
        运行_.当前处理器 = 处理器;
        运行_.当前读取器.reset();
        运行_.暂停信号 = std::make_shared<std::counting_semaphore<>>(0);
        运行_.当前任务ID = Uuid::generate();
        r->id = *运行_.当前任务ID;
        r->处理器 = 处理器;
        r->开始 = std::chrono::steady_clock::now();
    }
    // The run's first event, before this call returns, on the caller's thread.
    if (处理器) 处理器(跟踪事件::状态(跟踪运行状态::运行中));
    工作线程_.启动([this, r] { 运行(r); });
}

void Vision基础跟踪器::暂停() {
    跟踪事件处理器 h;
    {
        std::lock_guard lock(运行_.锁);
        if (运行_.状态 != 跟踪运行状态::运行中) return;
        运行_.状态 = 跟踪运行状态::已暂停;
        h = 运行_.当前处理器;
    }
    if (h) h(跟踪事件::状态(跟踪运行状态::已暂停));
}

void Vision基础跟踪器::继续() {
    跟踪事件处理器 h;
    std::shared_ptr<std::counting_semaphore<>> pause;
    {
        std::lock_guard lock(运行_.锁);
        if (运行_.状态 != 跟踪运行状态::已暂停) return;
        运行_.状态 = 跟踪运行状态::运行中;
        h = 运行_.当前处理器;
        pause = 运行_.暂停信号;
    }
    if (pause) pause->release();
    if (h) h(跟踪事件::状态(跟踪运行状态::运行中));
}

void Vision基础跟踪器::取消() {
    跟踪事件处理器 h;
    std::shared_ptr<视频帧读取器> reader;
    std::shared_ptr<std::counting_semaphore<>> pause;
    {
        std::lock_guard lock(运行_.锁);
        if (!是否进行中(运行_.状态)) return;
        运行_.状态 = 跟踪运行状态::已取消;
        h = 运行_.当前处理器;
        reader = 运行_.当前读取器;
        pause = 运行_.暂停信号;
    }
    if (reader) reader->取消读取();
    if (pause) pause->release();
    if (h) h(跟踪事件::状态(跟踪运行状态::已取消));
}

// --- Run-guarded helpers ---------------------------------------------------------

void Vision基础跟踪器::发送(运行上下文& r, const 跟踪事件& e) {
    if (r.处理器) r.处理器(e);
}

// --- The run ---------------------------------------------------------------------

void Vision基础跟踪器::运行(std::shared_ptr<运行上下文> rp) {
    运行上下文& r = *rp;
    if (!运行_.是否当前运行(r.id)) return;
    const 跟踪请求& q = r.请求;
    std::optional<跟踪引擎错误> failure;
    try {
        const auto& range = q.时间范围;
        if (auto refused = 跟踪请求错误(q)) throw 跟踪引擎异常(*refused);
        r.读取器 = std::make_shared<视频帧读取器>(q.素材, range.开始时间, range.结束时间);
        运行_.设置读取器(r.读取器, r.id);
        r.预计帧数 = 预计帧数(q);
        r.读取器->逐帧读取([this, &r](const 视频读取帧& f) { return 处理帧(r, f); });
        if (运行_.是否已取消或过期(r.id)) {
            运行_.结束运行(r.id);
            return;
        }
        if (r.结果.empty()) throw 跟踪引擎异常(跟踪引擎错误::初始化帧读取失败());
    } catch (const 跟踪引擎异常& e) {
        failure = e.错误;
    } catch (const MediaError& e) {
        // The user reads what is wrong with the file; the layer's detail goes to the log.
        跟踪启动诊断日志::跟踪失败错误(e.what());
        failure = 跟踪引擎错误::未知(std::string(mediaErrorUserMessage(e.code())));
    } catch (const std::exception& e) {
        // Anything else (OpenCV's own assertions among it) is logged as it
        // is and reported in this engine's words.
        跟踪启动诊断日志::跟踪失败错误(e.what());
        failure = 跟踪引擎错误::Vision处理失败("");
    }

    if (failure) {
        if (运行_.是否已取消或过期(r.id) || !运行_.设置运行状态(跟踪运行状态::失败, r.id)) {
            运行_.结束运行(r.id);
            return;
        }
        跟踪启动诊断日志::跟踪失败(*failure);
        运行_.结束运行(r.id);
        发送(r, 跟踪事件::失败(*failure));
        发送(r, 跟踪事件::状态(跟踪运行状态::失败));
        return;
    }

    const double start = r.结果.front().当前时间, end = r.结果.back().当前时间;
    跟踪结果 result(q.片段ID, q.素材.id, r.结果, 引擎标识, 引擎版本, r.覆盖整段, q.初始化时间, start, end,
                    秒(std::chrono::steady_clock::now() - r.开始));
    if (!运行_.设置运行状态(跟踪运行状态::已完成, r.id)) {
        运行_.结束运行(r.id);
        return;
    }
    运行_.结束运行(r.id);
    发送(r, 跟踪事件::完成(std::move(result)));
    发送(r, 跟踪事件::状态(跟踪运行状态::已完成));
}

bool Vision基础跟踪器::处理帧(运行上下文& r, const 视频读取帧& f) {
    // Gate: hold while paused; go on only while this run is the running one.
    if (!运行_.等待继续(r.id)) return false;

    const 跟踪请求& q = r.请求;
    const double t = f.当前时间;
    // Forward only: frames before the initialization frame are decoded and dropped.
    if (t + 跟踪时间容差 < q.初始化时间) return true;

    const cv::Mat upright = applyPreferredTransform(f.像素缓冲区, r.读取器->显示变换());
    std::optional<跟踪预览图像> picture;
    try {
        picture = 配置_.预览渲染 ? 配置_.预览渲染(upright) : std::optional<跟踪预览图像>(共享预览(upright));
    } catch (const std::exception&) {
        picture.reset();
    }

    // The working picture: BGR, scaled down for speed.
    const int longSide = std::max(upright.cols, upright.rows);
    const double scale = longSide > 工作长边上限 ? double(工作长边上限) / longSide : 1.0;
    cv::Mat work, gray;
    cv::cvtColor(upright, work, cv::COLOR_BGRA2BGR);
    if (scale < 1.0) cv::resize(work, work, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::cvtColor(work, gray, cv::COLOR_BGR2GRAY);
    const double W = work.cols, H = work.rows;

    std::optional<归一化跟踪框> box;
    std::optional<double> confidence;
    跟踪帧状态 state = 跟踪帧状态::目标丢失;
    bool lost = true;

    if (!r.已处理初始化帧) {
        r.已处理初始化帧 = true;
        r.覆盖整段 = f.帧编号 == 0;
        const auto& b = q.初始跟踪框;
        r.上次矩形 = cv::Rect(cv::Point(int(std::lround(b.x * W)), int(std::lround(b.y * H))),
                              cv::Point(int(std::lround((b.x + b.width) * W)), int(std::lround((b.y + b.height) * H))));
        // A box or picture too small for the tracker would make OpenCV
        // assert, and its text is no message for a user.
        if (work.cols < 最小画面边 || work.rows < 最小画面边 || r.上次矩形.width < 最小目标边 ||
            r.上次矩形.height < 最小目标边)
            throw 跟踪引擎异常(跟踪引擎错误::目标框无效());
        try {
            r.模板 = 模板块(gray, r.上次矩形);
            r.跟踪器 = 新跟踪器();
            r.跟踪器->init(work, r.上次矩形);
        } catch (const cv::Exception& e) {
            跟踪启动诊断日志::跟踪失败错误(e.what());
            throw 跟踪引擎异常(跟踪引擎错误::Vision初始化失败());
        }
        box = b;
        confidence = 1.0;
        state = 跟踪帧状态::跟踪中;
        lost = false;
    } else {
        cv::Rect found;
        bool ok = false;
        try {
            ok = r.跟踪器->update(work, found);
        } catch (const cv::Exception&) {
            ok = false;
        }
        if (!ok && !r.上一工作帧.empty()) {
            // Once more with a fresh tracker from where the target was last seen.
            try {
                auto fresh = 新跟踪器();
                fresh->init(r.上一工作帧, r.上次矩形);
                ok = fresh->update(work, found);
                if (ok) r.跟踪器 = fresh;
            } catch (const cv::Exception&) {
                ok = false;
            }
        }
        if (!ok) {
            confidence = 0.0;
        } else {
            r.上次矩形 = found;
            const double c = 相关置信度(gray, found, r.模板);
            confidence = c;
            box = Vision坐标转换::转归一化跟踪框(Vision坐标转换::转Vision矩形(归一化跟踪框::未校验(
                found.x / W, found.y / H, found.width / W, found.height / H)));
            if (box) {
                lost = false;
                state = 帧状态(c);
            }
        }
    }
    r.上一工作帧 = work;

    ++r.已处理;
    const double span = q.时间范围.结束时间 - q.初始化时间;
    const double fraction = span > 0 ? std::clamp((t - q.初始化时间) / span, 0.0, 1.0) : 1.0;
    const 任务进度模型 progress(r.已处理, r.预计帧数, t, std::max(span, 0.0), fraction, 任务状态::tracking, std::nullopt);

    跟踪帧结果参数 p;
    p.片段ID = q.片段ID;
    p.帧编号 = f.帧编号;
    p.当前时间 = t;
    p.目标位置 = box;
    p.跟踪置信度 = confidence;
    p.帧状态 = state;
    p.处理进度 = progress;
    p.是否丢失 = lost;
    p.方向来源 = 跟踪方向来源::forward;
    const 跟踪帧结果 result = 跟踪帧结果::创建(p);
    r.结果.push_back(result);

    std::shared_ptr<const 跟踪预览帧> preview;
    const int64_t sequence = ++r.预览序列;
    if (picture) {
        preview = std::make_shared<const 跟踪预览帧>(*picture, f.帧编号, t, q.会话ID, sequence, 跟踪方向来源::forward,
                                                     跟踪预览来源::workingROI, std::nullopt, std::nullopt);
    }
    const 跟踪帧事件 event(result, preview, q.会话ID, sequence, q.素材.id, q.媒体代);
    if (!运行_.是否当前运行(r.id)) return false;
    if (q.预览链路诊断) {
        q.预览链路诊断->记录结果产生(event);
        q.预览链路诊断->记录事件产生(event);
    }
    发送(r, 跟踪事件::帧结果(event));
    发送(r, 跟踪事件::进度(progress));
    return true;
}

}  // namespace velmora
