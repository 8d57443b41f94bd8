#include "experiments/state/R3Planar运行流.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "experiments/state/平面实验可视验收状态.h"
#include "model/跟踪引擎错误.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/planar/R3Planar长时跟踪会话.h"
#include "tracking/planar/平面跟踪单步.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora::R3Planar运行流 {

namespace {

// The tracker side of a run: the first frame handed in becomes the reference, every later one is
// tracked. Answers false when the consumer wants no more events or the run was cancelled.
class 跟踪端 {
public:
    跟踪端(const 参数& p, const R3Planar事件出口& 出口, const CancelToken& 取消) : p_(p), 出口_(出口), 取消_(取消) {}

    void 设置帧数(int64_t 帧数) { 已知帧数_ = 帧数; }
    // Plans a small-target run's region once, from the first reader's picture size.
    void 规划(const 视频帧读取器& reader) {
        if (!p_.小目标 || 规划_) return;
        const auto [w, h] = reader.视觉像素尺寸();
        规划_ = 小目标PlanarROI规划器::规划(std::max<int64_t>(p_.配置.最大工作边长, 1), false, cv::Size2d(w, h),
                                            p_.归一化目标, 小目标PlanarROI规划器::默认搜索边距倍数);
    }
    bool 精密路径() const { return 规划_ && 规划_->目标度量.是否小目标精密路径(); }

    跟踪工作帧 工作帧(const 视频帧读取器& reader, const 视频读取帧& decoded, int64_t 编号) const {
        if (精密路径()) {
            const auto [ew, eh] = reader.编码像素尺寸();
            return 小目标Planar帧构建器::构建工作帧(编号, decoded.像素缓冲区, reader.方向(), *规划_, false,
                                                  小目标Planar帧构建器::预览最长边, decoded.当前时间, decoded.解码耗时,
                                                  ew, eh);
        }
        return 跟踪工作帧::从像素缓冲区(编号, decoded.像素缓冲区, reader.方向(), std::max<int64_t>(p_.配置.最大工作边长, 320),
                                         跟踪帧缓存::预览最长边, !p_.小目标, decoded.当前时间, decoded.解码耗时);
    }

    bool 处理(const 跟踪工作帧& frame) {
        if (取消_.isCancelled()) return false;
        if (!会话_) {
            const cv::Rect2d target = 精密路径() ? 规划_->工作目标矩形
                                                 : 平面跟踪坐标转换::归一化矩形到像素(static_cast<double>(frame.宽度()),
                                                                                      static_cast<double>(frame.高度()),
                                                                                      p_.归一化目标);
            if (p_.小目标 && !(target.width >= 8 && target.height >= 8)) {
                throw 跟踪引擎异常(跟踪引擎错误::目标框无效());
            }
            // The bench reads its results from the events, so the tracker keeps no history.
            会话_ = std::make_unique<R3Planar长时跟踪会话>(frame, p_.方向, p_.配置, target, 0);
            return 出口_.送出(R3Planar准备事件{frame, target, p_.方向, 公告帧数(0), 规划_});
        }
        if (取消_.isCancelled()) return false;
        ++序号_;
        R3Planar帧结果 result = 会话_->处理帧(frame);
        return 出口_.送出(R3Planar结果事件{std::move(result), 序号_, 公告帧数(序号_)});
    }

    bool 有参考() const { return 会话_ != nullptr; }
    R3Planar运行摘要 摘要() const { return 会话_->运行摘要(); }

private:
    // Frames after the reference when the count is known, else the caller's estimate, raised to the
    // frames already tracked when the clip holds more.
    int64_t 公告帧数(int64_t tracked) const {
        const int64_t known = 已知帧数_ ? std::max<int64_t>(*已知帧数_ - 1, 0) : 0;
        return std::max({known, p_.预计总帧数, tracked});
    }

    const 参数& p_;
    const R3Planar事件出口& 出口_;
    const CancelToken& 取消_;
    std::unique_ptr<R3Planar长时跟踪会话> 会话_;
    std::optional<int64_t> 已知帧数_;
    std::optional<小目标PlanarROI规划> 规划_;
    int64_t 序号_ = 0;
};

// Forward: each frame is tracked as it is decoded.
void 向前(const 参数& p, 跟踪端& tracker, const CancelToken& 取消) {
    视频帧读取器 reader(p.素材, p.开始时间, p.结束时间);
    const CancelRegistration stop = 取消.onCancel([&reader] { reader.取消读取(); });
    tracker.规划(reader);
    reader.逐帧读取([&](const 视频读取帧& decoded) {
        if (取消.isCancelled()) return false;
        return tracker.处理(tracker.工作帧(reader, decoded, decoded.帧编号));
    });
    if (!tracker.有参考() && !取消.isCancelled()) throw 跟踪引擎异常(跟踪引擎错误::文件不可读取());
}

// Backward: the frame times first (numbering the frames as one read of the range would), then the
// range in chunks from its end, each chunk tracked newest first.
void 向后(const 参数& p, 跟踪端& tracker, const CancelToken& 取消) {
    std::vector<double> times;
    {
        视频帧读取器 reader(p.素材, p.开始时间, p.结束时间);
        const CancelRegistration stop = 取消.onCancel([&reader] { reader.取消读取(); });
        tracker.规划(reader);
        reader.逐帧读取([&](const 视频读取帧& decoded) {
            if (取消.isCancelled()) return false;
            times.push_back(decoded.当前时间);
            return true;
        });
    }
    if (取消.isCancelled()) return;
    if (times.empty()) throw 跟踪引擎异常(跟踪引擎错误::文件不可读取());
    tracker.设置帧数(static_cast<int64_t>(times.size()));
    const int64_t n = static_cast<int64_t>(times.size());
    for (int64_t hi = n - 1; hi >= 0; hi -= 倒序块帧数) {
        const int64_t lo = std::max<int64_t>(0, hi - 倒序块帧数 + 1);
        std::vector<std::optional<跟踪工作帧>> chunk(static_cast<size_t>(hi - lo + 1));
        // The chunk's end lies halfway to the next frame (the range's own end for the last chunk), so
        // a time that rounds differently on the way into the media layer cannot drop the chunk's
        // newest frame; frames outside the chunk are matched to no place and skipped.
        const double chunkEnd = hi + 1 < n ? (times[static_cast<size_t>(hi)] + times[static_cast<size_t>(hi + 1)]) / 2
                                           : std::max(p.结束时间, times[static_cast<size_t>(hi)]);
        视频帧读取器 reader(p.素材, times[static_cast<size_t>(lo)], chunkEnd);
        const CancelRegistration stop = 取消.onCancel([&reader] { reader.取消读取(); });
        reader.逐帧读取([&](const 视频读取帧& decoded) {
            if (取消.isCancelled()) return false;
            // The frame's place in the whole range, found by its time.
            const auto first = times.begin() + lo, last = times.begin() + hi + 1;
            const auto it = std::lower_bound(first, last, decoded.当前时间 - 1e-7);
            if (it != last && std::abs(*it - decoded.当前时间) <= 1e-7) {
                const int64_t index = it - times.begin();
                chunk[static_cast<size_t>(index - lo)] = tracker.工作帧(reader, decoded, index);
            }
            return true;
        });
        for (auto frame = chunk.rbegin(); frame != chunk.rend(); ++frame) {
            if (!*frame) continue;
            if (!tracker.处理(**frame)) return;
            frame->reset();
        }
    }
}

}  // namespace

void 执行(const 参数& p, const R3Planar事件出口& 出口, const CancelToken& 取消) {
    std::optional<std::string> failure;
    跟踪端 tracker(p, 出口, 取消);
    try {
        if (p.方向 == R3Planar方向::forward) 向前(p, tracker, 取消);
        else 向后(p, tracker, 取消);
    } catch (const 跟踪引擎异常& e) {
        failure = e.错误.显示消息();
    } catch (const std::exception& e) {
        failure = std::string(p.小目标 ? "R3.2 实验失败：" : "R3 Planar 实验失败：") + e.what();
    } catch (...) {
        failure = std::string(p.小目标 ? "R3.2 实验失败：" : "R3 Planar 实验失败：") + "未知错误";
    }
    if (!取消.isCancelled()) {
        if (failure) 出口.送出(R3Planar失败事件{*failure});
        else if (tracker.有参考()) 出口.送出(R3Planar完成事件{tracker.摘要()});
    }
    出口.结束();
}

void 估算并执行(参数 p, const R3Planar事件出口& 出口, const CancelToken& 取消) {
    const auto info = 视频帧读取器::读取视频轨道信息(p.素材.文件URL);
    const auto frames =
        平面实验可视验收状态::预计帧数(p.开始时间, p.结束时间, info ? info->源帧率 : std::nullopt, p.素材.帧率);
    if (!frames) {
        if (!取消.isCancelled()) {
            出口.送出(R3Planar失败事件{std::string(p.小目标 ? "R3.2 实验失败：" : "R3 Planar 实验失败：") + "素材帧率无效"});
        }
        出口.结束();
        return;
    }
    p.预计总帧数 = *frames;
    执行(p, 出口, 取消);
}

}  // namespace velmora::R3Planar运行流
