/*
 * Runs the reference-plane tracker over a clip range and keeps the results it returns. The
 * producer decodes frames, turns each into a working frame, builds the session from the first and
 * passes the later ones through it. Each step leaves as an event, and a refusal from the event
 * outlet ends the reading.
 */
#include "experiments/state/参考平面连续跟踪实验会话.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "model/跟踪引擎错误.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/planar/平面跟踪单步.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

参考平面连续跟踪实验会话::参考平面连续跟踪实验会话(const 跟踪工作帧& 参考帧, const 参考平面连续跟踪配置& 配置,
                                                       const cv::Rect2d& 目标矩形)
    : 原始参考帧_(参考帧), 初始目标_(目标矩形), 配置_(配置), 核心_(参考帧, 配置, 目标矩形) {}

参考平面连续跟踪结果 参考平面连续跟踪实验会话::跟踪帧(const 跟踪工作帧& 帧) {
    参考平面连续跟踪结果 result = 核心_.跟踪帧(帧);
    // Every result is kept for 序列统计, so memory grows with the number of tracked frames.
    结果数组.push_back(result);
    return result;
}

std::vector<参考平面连续跟踪结果> 参考平面连续跟踪实验会话::跟踪帧序列(const std::vector<跟踪工作帧>& 帧序列) {
    std::vector<参考平面连续跟踪结果> out;
    out.reserve(帧序列.size());
    for (const auto& frame : 帧序列) out.push_back(跟踪帧(frame));
    return out;
}

参考平面连续跟踪序列统计 参考平面连续跟踪实验会话::序列统计() const {
    // The centre is the mean of the four corners: a 40 by 20 target at (10, 20) gives (30, 30) and
    // area 800. The area floor keeps a degenerate target from yielding zero.
    const 平面四边形 q = 平面四边形::从矩形(初始目标_.x, 初始目标_.y, 初始目标_.width, 初始目标_.height);
    const 平面像素点 centre{(q.左上.x + q.右上.x + q.右下.x + q.左下.x) * 0.25,
                           (q.左上.y + q.右上.y + q.右下.y + q.左下.y) * 0.25};
    return {std::max(q.面积(), 1e-6), centre, 结果数组};
}

void 参考平面连续跟踪实验会话::运行实验(const 运行参数& 参数, const 平面实验事件出口& 出口, const CancelToken& 取消) {
    std::optional<std::string> failure;
    try {
        视频帧读取器 reader(参数.素材, 参数.开始时间, 参数.结束时间);
        // Stops the read promptly when the run is stopped between two frames.
        const CancelRegistration stopReading = 取消.onCancel([&reader] { reader.取消读取(); });
        std::optional<参考平面连续跟踪实验会话> session;
        int64_t tracked = 0;
        reader.逐帧读取([&](const 视频读取帧& decoded) {
            if (取消.isCancelled()) return false;
            // The working size is requested as at least 320, so a parameter of 200 becomes 320
            // while 720 stays.
            跟踪工作帧 frame = 跟踪工作帧::从像素缓冲区(decoded.帧编号, decoded.像素缓冲区, reader.方向(),
                                                       std::max<int64_t>(参数.工作最长边, 320), 跟踪帧缓存::预览最长边, true,
                                                       decoded.当前时间, decoded.解码耗时);
            if (!session) {
                const cv::Rect2d target = 平面跟踪坐标转换::归一化矩形到像素(
                    static_cast<double>(frame.宽度()), static_cast<double>(frame.高度()), 参数.归一化目标);
                // Written as negated comparisons so that a NaN size is refused too, along with
                // sides of one pixel or less.
                if (!(target.width > 1) || !(target.height > 1)) throw 跟踪引擎异常(跟踪引擎错误::目标框无效());
                session.emplace(frame, 参考平面连续跟踪配置::init(), target);
                // Taken before the frame is moved into the event. The session must also be built
                // before that move.
                const cv::Size2d size(static_cast<double>(frame.宽度()), static_cast<double>(frame.高度()));
                return 出口.送出(平面实验准备事件{std::move(frame), target, size, 参数.预计总帧数});
            }
            参考平面连续跟踪结果 result = session->跟踪帧(frame);
            ++tracked;
            return 出口.送出(平面实验结果事件{std::move(frame), std::move(result), tracked, 参数.预计总帧数});
        });
    } catch (const 跟踪引擎异常& e) {
        failure = e.错误.显示消息();
    } catch (const std::exception& e) {
        failure = std::string("Planar 实验失败：") + e.what();
    } catch (...) {
        failure = std::string("Planar 实验失败：未知错误");
    }
    // A cancelled run reports neither failure nor completion, but the stream is still ended below.
    if (!取消.isCancelled()) {
        if (failure) 出口.送出(平面实验失败事件{*failure});
        else 出口.送出(平面实验完成事件{});
    }
    出口.结束();
}

}  // namespace velmora
