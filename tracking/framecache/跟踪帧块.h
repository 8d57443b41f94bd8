#pragma once
// Reading one time range of a video into a bounded chunk of working frames,
// through the tracking frame reader.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "model/素材模型.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

struct 跟踪帧块 {
    std::vector<跟踪工作帧> 帧数组;
    int64_t 估算内存字节数 = 0;
    int64_t 峰值缓存帧数 = 0;
    double 媒体准备耗时 = 0;
    double 总解码耗时 = 0;
    double 总工作图像耗时 = 0;
    int64_t 跳过帧数 = 0;   // frames the reader left out of the span

    // Counts and times below 0 (and NaN times) become 0.
    跟踪帧块(std::vector<跟踪工作帧> 帧数组, int64_t 估算内存字节数, int64_t 峰值缓存帧数, double 媒体准备耗时,
             double 总解码耗时, double 总工作图像耗时);
};

namespace 跟踪帧缓存 {

// (frames held so far, frame time, progress fraction 0...1)
using 进度回调 = std::function<void(int64_t, double, double)>;
// The reader's frame; false stops reading, the frames read so far are the result.
using 继续判断 = std::function<bool(const 视频读取帧&)>;

// Reads [开始时间, 结束时间] of the material into working frames whose longer
// side is max(工作最长边, 320), with a preview JPEG every 预览间隔 frames
// (about 30 per second of video when 预览间隔 < 1). Throws the reader's errors
// unchanged, and 跟踪引擎异常(帧缓存超限) when more than max(1, 最大帧数)
// frames or more than 64 MiB would be held.
//
// With 焦点时间, a range holding more frames (or bytes) than the bounds is no
// failure: the chunk keeps the frames nearest to that time, dropping the
// oldest while the newer ones come nearer, and stops reading once they only
// move away.
跟踪帧块 读取分块(const 素材模型& 素材, int64_t 工作最长边, int64_t 最大帧数, int64_t 预览间隔,
                  const 进度回调& 进度, const 继续判断& 继续, double 开始时间, double 结束时间,
                  std::optional<double> 焦点时间 = std::nullopt);

}  // namespace 跟踪帧缓存

}  // namespace velmora
