#pragma once
// The formal export engine: turns one frozen export job into a finished and
// verified video file at the job's target. One engine per job.

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "export/导出帧流水线.h"
#include "export/导出进度.h"
#include "export/正式导出计划.h"
#include "export/离线导出引擎.h"
#include "platform/core/cancel_token.h"
#include "stabilization/core/目标稳定仿射变换.h"

namespace velmora {

class 导出暂存文件;
class 导出帧变换提供器;

struct 导出统计 {
    int64_t 源有效Sample数 = 0;   // frames the frame pass delivered
    int64_t 稳定矩阵查询数 = 0;   // frames given a stabilization matrix
    int64_t Warp输出帧数 = 0;     // frames rendered
    int64_t Writer追加帧数 = 0;   // frames in the written file
    int64_t 回读帧数 = 0;         // frames read back
    std::optional<double> 首个非单位矩阵PTS;
    std::optional<目标稳定仿射变换> 首个非单位矩阵;
    导出像素通路 通路 = 导出像素通路::BGRA;   // the road the job chose
    int64_t YUV帧数 = 0;                       // frames rendered on the YUV road
};

// Wall time of the job's stages, for benchmarks and logs.
struct 导出阶段耗时 {
    double 准备秒 = 0;     // checks, window resolution, probe, trajectory, plan, writer set-up
    double 帧处理秒 = 0;   // decode, render and encode of every frame
    // Inside the frame pass, the seconds each of its three stages worked.
    double 解码秒 = 0;
    double 渲染秒 = 0;
    double 写入秒 = 0;
    double 收尾秒 = 0;     // finishing the file (encoder drain, audio, close)
    double 回读秒 = 0;     // read-back and move into place
    double 总秒 = 0;
};

class Stage62正式导出引擎 final : public 离线导出引擎 {
public:
    // Called on the job's thread at most every 0.1 s during the frame pass;
    // receivers move the value to their own thread.
    using 进度回调类型 = std::function<void(const 导出进度&)>;

    explicit Stage62正式导出引擎(进度回调类型 进度回调 = {});

    void 导出(const 导出任务& 任务) override;
    // Never reset: every later job on this engine fails with 用户取消.
    void 取消() override;

    // After 导出 returned: the job's figures, and its completion text (set
    // from the audio outcome, kept when a later step fails).
    const std::optional<导出统计>& 最后统计() const { return 最后统计_; }
    const std::string& 最后音频提示() const { return 最后音频提示_; }
    const 导出阶段耗时& 最后耗时() const { return 最后耗时_; }
    // The file the last job wrote: its target, or the next free name when
    // the target was taken by the time it was done (empty until one was).
    const std::filesystem::path& 最后输出路径() const { return 最后输出路径_; }
    // Keeps every frame on the BGRA road (for comparing the roads); before 导出.
    void 只用BGRA通路(bool 只用) { 只用BGRA_ = 只用; }

    // Custom bit rates in bits per second (megabits x 1000000, truncated); none for automatic.
    static std::optional<int64_t> 平均码率(const 导出任务& 任务);

    // The fraction is the larger of the frame fraction and the time fraction
    // (current time - S) / D, each limited to 0 ... 1.
    void 报告进度(导出任务状态 阶段, int64_t 已处理帧数, int64_t 总帧数, const MediaTime& 当前PTS, double D,
                  double S) const;

private:
    struct 帧处理结果;
    using clock_time = std::chrono::steady_clock::time_point;

    // Checks and plans the job, then runs the frames and verifies the file.
    void 执行(const 导出任务& 任务);
    // Renders and encodes every frame of the plan into the staging file and finishes it.
    帧处理结果 处理全部帧(const 正式导出计划& plan, const 正式导出源信息& 源, std::unique_ptr<导出帧变换提供器> provider, 导出视频帧读取器& reader, 导出暂存文件& staging,
                         clock_time t0);
    // Reads the finished file back and moves it into place only when its
    // frame counts agree (replacing a file there only when `可替换目标`).
    void 校验并提交(const 正式导出计划& plan, const 帧处理结果& done, 导出暂存文件& staging, bool 可替换目标);

    进度回调类型 进度回调_;
    CancelToken 已取消_ = CancelToken::create();
    std::optional<导出统计> 最后统计_;
    std::string 最后音频提示_ = 导出完成无音频;
    导出阶段耗时 最后耗时_;
    std::filesystem::path 最后输出路径_;
    bool 只用BGRA_ = false;
};

}  // namespace velmora
