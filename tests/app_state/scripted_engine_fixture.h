#pragma once
// The application state over a scripted tracking engine: a run goes on until
// the test ends it, and a cancel is confirmed only when allowed, so that the
// tests reach the endings the real engine does not produce on demand.

#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/应用状态.h"
#include "app/state/应用状态依赖.h"
#include "model/跟踪引擎.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"

namespace velmora::test {

// Runs until the test ends a run; a cancel is confirmed only when allowed.
class ScriptedEngine : public 跟踪引擎 {
public:
    void 开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) override {
        handler_ = std::move(处理器);
        requests.push_back(请求.片段ID);
        material = 请求.素材.id;
        handler_(跟踪事件::状态(跟踪运行状态::运行中));
    }
    void 暂停() override {}
    void 继续() override {}
    void 取消() override {
        ++cancels;
        if (confirmCancel && handler_) std::exchange(handler_, nullptr)(跟踪事件::状态(跟踪运行状态::已取消));
    }
    // Ends the running segment with a complete result of three frames.
    void finish(double start, double end) {
        std::vector<跟踪帧结果> frames;
        for (int i = 0; i < 3; ++i) {
            跟踪帧结果 f;
            f.当前时间 = start + (end - start) * i / 2;
            f.帧编号 = i;
            frames.push_back(f);
        }
        auto h = std::exchange(handler_, nullptr);
        h(跟踪事件::完成(跟踪结果(requests.back(), material, frames, "scripted", "1", true, start, start, end, 0.1)));
        h(跟踪事件::状态(跟踪运行状态::已完成));
    }
    bool running() const { return handler_ != nullptr; }

    bool confirmCancel = true;
    int cancels = 0;
    std::vector<Uuid> requests;
    Uuid material;

private:
    跟踪事件处理器 handler_;
};

class AppWithScriptedEngine : public testing::Test {
protected:
    AppWithScriptedEngine()
        : settings_((dir / "settings.ini").c_str(), QSettings::IniFormat) {
        auto engine = std::make_shared<ScriptedEngine>();
        this->engine = engine.get();
        应用状态::依赖 deps;
        deps.设置存储 = &settings_;
        deps.创建跟踪引擎 = [engine] { return engine; };
        app = std::make_unique<应用状态>(std::move(deps));
        const std::filesystem::path clip = dir / "box.mp4";
        std::filesystem::copy_file(dataFile("box.mp4"), clip);
        id = app->导入素材({clip}).at(0);
        EXPECT_TRUE(pumpUntil([&] { return app->待读取媒体信息数() == 0; }, 60000));
        EXPECT_TRUE(app->设置稳定模式(id, 稳定模式::target));
    }

    // One segment over [start, end] with the box at its middle.
    Uuid addSegment(double start, double end) {
        EXPECT_TRUE(app->素材().创建跟踪范围(start, end).是否成功());
        const auto m = *app->查找素材(id);
        const auto it = std::find_if(m.跟踪片段数组.begin(), m.跟踪片段数组.end(),
                                     [&](const 跟踪片段模型& s) { return s.开始时间 == start && s.结束时间 == end; });
        EXPECT_NE(it, m.跟踪片段数组.end());
        const Uuid seg = it->id;
        EXPECT_TRUE(app->素材().设置目标框(seg, 0.3, 0.2, 0.3, 0.2, (start + end) / 2).是否成功());
        return seg;
    }

    // Another clip, read, made the current one, in target mode.
    Uuid importCurrent(const std::string& name) {
        const std::filesystem::path clip = dir / name;
        std::filesystem::copy_file(dataFile(name), clip);
        const Uuid added = app->导入素材({clip}).at(0);
        EXPECT_TRUE(pumpUntil([&] { return app->待读取媒体信息数() == 0; }, 60000));
        EXPECT_TRUE(app->选择素材(added));
        EXPECT_TRUE(app->设置稳定模式(added, 稳定模式::target));
        return added;
    }

    void startInteractive() {
        addSegment(4.0, 6.0);
        ASSERT_TRUE(app->开始当前素材跟踪().是否成功());
        ASSERT_TRUE(app->当前跟踪任务());
    }

    std::optional<bool> stop(std::chrono::milliseconds bound) {
        std::optional<bool> answer;
        app->停止并清理当前工作会话([&](bool ok) { answer = ok; }, bound);
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }, 120000));
        return answer;
    }

    ScratchDir dir;
    QSettings settings_;
    ScriptedEngine* engine = nullptr;
    std::unique_ptr<应用状态> app;
    Uuid id;
};

}  // namespace velmora::test
