/*
 * Supplies test clips, builds tracking requests for them and runs a tracking engine to its end. A
 * run hands the engine a handler that stores events under a mutex, blocks until a terminal state
 * arrives, then sorts a copy of the events into results, errors and frames. The clip cache and
 * scratch directory are shared by the whole process.
 */
#include "高精度跟踪器测试支持.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/common/wait_bound.h"

namespace velmora::高精度测试 {

namespace {

// Shared with the handler, which a worker may still be inside after the ending.
struct 事件收集 : std::enable_shared_from_this<事件收集> {
    std::mutex m;
    std::condition_variable cv;
    std::vector<跟踪事件> 事件;

    跟踪事件处理器 处理器() {
        // The captured shared_ptr keeps the mutex and vector alive for late calls, so the object
        // must already be owned by a shared_ptr.
        return [self = shared_from_this()](const 跟踪事件& e) {
            {
                std::lock_guard lock(self->m);
                self->事件.push_back(e);
            }
            self->cv.notify_all();
        };
    }
    bool 等待结束() {
        std::unique_lock lock(m);
        // Rescans the whole list, so an ending that arrived before the wait still counts.
        return test::waitUntil(cv, lock, std::chrono::seconds(240), [&] {
            for (const auto& e : 事件)
                if (const auto* s = e.运行状态(); s && (*s == 状态::已完成 || *s == 状态::失败 || *s == 状态::已取消))
                    return true;
            return false;
        });
    }
    std::vector<跟踪事件> 全部() {
        std::lock_guard lock(m);
        return 事件;
    }
};

}  // namespace

test::ScratchDir& 临时目录() {
    // Never deleted, so no static destructor runs for it at exit.
    static test::ScratchDir* dir = new test::ScratchDir();
    return *dir;
}

// Each clip is written once for the whole test program.
const std::filesystem::path& 片段(const std::string& name, const test::片段参数& p) {
    static std::mutex m;
    static std::map<std::string, std::filesystem::path> made;
    std::lock_guard lock(m);
    // Only the name is the key: a repeated name returns the first clip, even with different
    // parameters.
    auto it = made.find(name);
    if (it == made.end()) it = made.emplace(name, test::写入片段(临时目录() / (name + ".mp4"), p)).first;
    return it->second;
}

test::片段参数 变换目标() { return {}; }
test::片段参数 短片段() {
    test::片段参数 p;
    p.路径.宽 = 640;
    p.路径.高 = 360;
    p.路径.边 = 90;
    p.帧数 = 75;
    return p;
}

跟踪请求 请求(const std::filesystem::path& file, const test::片段参数& p, double start, double end, double init,
             std::optional<归一化跟踪框> box) {
    素材模型 m(file);
    m.帧率 = p.帧率;
    return 跟踪请求{Uuid::generate(), m, 视频时间范围(start, end), init, box ? *box : p.路径.归一化外框(init),
                    Uuid::generate(), 5, nullptr};
}

运行结果 运行(跟踪引擎& engine, const 跟踪请求& q) {
    auto got = std::make_shared<事件收集>();
    engine.开始跟踪(q, got->处理器());
    // Non-fatal: after a failed wait, the events gathered so far are still returned.
    EXPECT_TRUE(got->等待结束());
    运行结果 out;
    out.事件 = got->全部();
    for (const auto& e : out.事件) {
        // A later result or error replaces an earlier one, while frames accumulate in arrival
        // order.
        if (e.结果()) out.结果 = *e.结果();
        if (e.错误()) out.错误 = *e.错误();
        if (e.帧事件()) out.帧.push_back(*e.帧事件());
    }
    return out;
}

cv::Rect2d 像素框(const 归一化跟踪框& b, const test::目标路径& p) {
    // With a width of 640, x = 0.25 becomes pixel 160.
    return {b.x * p.宽, b.y * p.高, b.width * p.宽, b.height * p.高};
}

}  // namespace velmora::高精度测试
