#pragma once
// Debug lines for each step of a material switch, and the seconds from the
// user's click to the installation of the new player item.
//
// Every operation may be called from any thread and never fails. The
// material is logged by its UUID text; no file path is ever written.

#include <optional>
#include <vector>

#include "platform/core/uuid.h"

namespace velmora {

class 媒体切换诊断日志 {
public:
    媒体切换诊断日志() = delete;

    static void 记录点击(const Uuid& 素材ID);
    // Remembers the time of the request; without an ID nothing happens.
    static void 记录切换请求(const std::optional<Uuid>& 素材ID);
    static void 记录选中素材ID(const Uuid& 素材ID);
    static void 记录选择界面已渲染(const Uuid& 素材ID);
    static void 记录播放器开始加载(const Uuid& 素材ID);
    // Logs the seconds since the material's latest request (0 without one)
    // and forgets the request.
    static void 记录播放器已安装(const Uuid& 素材ID);
    static void 记录首帧就绪(const Uuid& 素材ID);

    // The materials of the request table, earliest request first
    // (diagnostics and tests).
    static std::vector<Uuid> 请求表素材();
    // Empties the request table (tests).
    static void 清空请求表();

    // Most requests kept; one more prunes the table to the newest 16.
    static constexpr size_t kMaxRequests = 32;
    static constexpr size_t kRequestsAfterPruning = 16;
};

}  // namespace velmora
