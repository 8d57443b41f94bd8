#pragma once
// The formal export engine: turns one frozen export job into a finished and
// verified video file at the job's target. One engine per job.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "export/导出进度.h"
#include "export/离线导出引擎.h"
#include "platform/core/cancel_token.h"
#include "stabilization/core/目标稳定仿射变换.h"

namespace velmora {

struct 导出统计 {
    int64_t 源有效Sample数 = 0;   // frames the frame pass delivered
    int64_t 稳定矩阵查询数 = 0;   // frames given a stabilization matrix
    int64_t Warp输出帧数 = 0;     // frames rendered
    int64_t Writer追加帧数 = 0;   // frames in the written file
    int64_t 回读帧数 = 0;         // frames read back
    std::optional<double> 首个非单位矩阵PTS;
    std::optional<目标稳定仿射变换> 首个非单位矩阵;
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

inline constexpr const char* 导出完成含音频 = "导出完成（含音频）";
inline constexpr const char* 导出完成无音频 = "导出完成（无音频）";
inline constexpr const char* 导出完成源素材无音频 = "导出完成（源素材无音频）";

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

    // Custom bit rates in bits per second (megabits x 1000000, truncated); none for automatic.
    static std::optional<int64_t> 平均码率(const 导出任务& 任务);

    // The fraction is the larger of the frame fraction and the time fraction
    // (current time - S) / D, each limited to 0 ... 1.
    void 报告进度(导出任务状态 阶段, int64_t 已处理帧数, int64_t 总帧数, const MediaTime& 当前PTS, double D,
                  double S) const;

private:
    void 执行(const 导出任务& 任务);

    进度回调类型 进度回调_;
    CancelToken 已取消_ = CancelToken::create();
    std::optional<导出统计> 最后统计_;
    std::string 最后音频提示_ = 导出完成无音频;
    导出阶段耗时 最后耗时_;
};

}  // namespace velmora
