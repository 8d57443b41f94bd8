#pragma once
// Bookkeeping a parity run keeps beside its frames: the progress snapshot
// that goes out with every run event, and the working-memory budget with its
// chunk-size arithmetic.

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct PellmarkParity运行进度 {
    int64_t 当前序号 = 0;
    int64_t 预计总帧数 = 0;
    double 当前媒体时间 = 0;
    double 已处理媒体时长 = 0;
    double 已运行秒数 = 0;
    int64_t 当前工作缓存字节数 = 0;
    int64_t 峰值工作缓存字节数 = 0;
    int64_t 当前分块帧数 = 0;
    int64_t 当前分块序号 = 0;
    int64_t 总分块数 = 0;
    int64_t 总处理帧数 = 0;
    int64_t PTS重复数 = 0;
    int64_t PTS遗漏数 = 0;
    int64_t PTS乱序数 = 0;
    // Frames the reader dropped (no time, or one that does not advance), also
    // counted in PTS遗漏数: the run did not see them, so it is not complete.
    int64_t 跳过帧数 = 0;

    static PellmarkParity运行进度 空() { return {}; }
    double 当前工作缓存MB() const { return static_cast<double>(当前工作缓存字节数) / 1048576.0; }
    double 峰值工作缓存MB() const { return static_cast<double>(峰值工作缓存字节数) / 1048576.0; }

    friend bool operator==(const PellmarkParity运行进度&, const PellmarkParity运行进度&) = default;
};

namespace PellmarkParity长时预算 {

inline constexpr int64_t 工作内存上限字节 = 100663296;  // 96 MiB
inline constexpr int 事件缓冲上限 = 2;
inline constexpr double PTS容差 = 1e-6;
inline constexpr int64_t 每块最多帧数 = 180;

// Frames of 单帧字节数 that fit one chunk beside 额外保留帧数 + 2 reserved
// frames; 0 when not even one frame fits.
int64_t 每块帧数(int64_t 单帧字节数, int64_t 额外保留帧数);
// 每块帧数 as seconds of media at the source rate (30 when unknown).
double 每块时长(int64_t 单帧字节数, std::optional<double> 源帧率, int64_t 额外保留帧数);
// "12.3 MB"; negative counts as 0.
std::string MB文本(int64_t 字节数);

}  // namespace PellmarkParity长时预算

}  // namespace velmora
