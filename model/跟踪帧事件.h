#pragma once
// The payload of a frame event on its way from an engine to the session: one
// frame result, an optional shared preview picture and the run's identity
// stamps. Neither type has equality or a coded form.

#include <cstdint>
#include <memory>
#include <optional>

#include "model/跟踪帧结果.h"
#include "model/跟踪质量状态.h"
#include "model/跟踪运行状态.h"
#include "platform/core/uuid.h"

namespace velmora {

// An immutable decoded picture: BGRA, 8 bits per channel, rows `每行字节数`
// apart. The pixels may alias a buffer owned elsewhere (for example an OpenCV
// matrix kept alive by the owner of the shared pointer), so nothing is copied.
struct 跟踪预览图像 {
    int 宽度 = 0;
    int 高度 = 0;
    int 每行字节数 = 0;
    std::shared_ptr<const uint8_t> 像素;
};

// One picture shown while a run is going. Made once by the engine and then
// shared unchanged by the event, the channel, the session and the preview.
class 跟踪预览帧 {
public:
    跟踪预览帧(跟踪预览图像 图像, int64_t 帧编号, double 当前时间, std::optional<Uuid> 会话ID,
              std::optional<int64_t> 预览序列, 跟踪方向来源 方向来源, 跟踪预览来源 来源,
              std::optional<double> 跟踪完成时间, std::optional<double> 结果发布时间)
        : 图像(std::move(图像)),
          帧编号(帧编号),
          当前时间(当前时间),
          会话ID(会话ID),
          预览序列(预览序列),
          方向来源(方向来源),
          来源(来源),
          跟踪完成时间(跟踪完成时间),
          结果发布时间(结果发布时间) {}

    const 跟踪预览图像 图像;
    const int64_t 帧编号;
    const double 当前时间;
    const std::optional<Uuid> 会话ID;
    const std::optional<int64_t> 预览序列;
    const 跟踪方向来源 方向来源;
    const 跟踪预览来源 来源;
    // Wall-clock instants in seconds since 1 January 2001 UTC at which the
    // engine finished tracking the frame and published the result.
    const std::optional<double> 跟踪完成时间;
    const std::optional<double> 结果发布时间;
};

struct 跟踪帧事件 {
    跟踪帧结果 结果;
    std::shared_ptr<const 跟踪预览帧> 预览帧;
    std::optional<Uuid> 会话ID;
    // Strictly increasing within one run.
    std::optional<int64_t> 预览序列;
    std::optional<Uuid> 媒体ID;
    std::optional<uint64_t> 媒体代;

    // A missing 会话ID or 预览序列 is taken from the preview frame (absent
    // without one).
    跟踪帧事件(跟踪帧结果 结果, std::shared_ptr<const 跟踪预览帧> 预览帧 = nullptr,
              std::optional<Uuid> 会话ID = std::nullopt, std::optional<int64_t> 预览序列 = std::nullopt,
              std::optional<Uuid> 媒体ID = std::nullopt, std::optional<uint64_t> 媒体代 = std::nullopt)
        : 结果(std::move(结果)),
          预览帧(std::move(预览帧)),
          会话ID(会话ID ? 会话ID : (this->预览帧 ? this->预览帧->会话ID : std::nullopt)),
          预览序列(预览序列 ? 预览序列 : (this->预览帧 ? this->预览帧->预览序列 : std::nullopt)),
          媒体ID(媒体ID),
          媒体代(媒体代) {}

    // The preview frame's source, or none without a preview frame.
    跟踪预览来源 预览来源() const { return 预览帧 ? 预览帧->来源 : 跟踪预览来源::none; }
};

}  // namespace velmora
