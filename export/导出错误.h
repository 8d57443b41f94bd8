#pragma once
// The export's failures. Every stage, from the settings check to the
// read-back of the finished file, reports one of these cases; the user sees
// its fixed message.

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/media/media_error.h"

namespace velmora {

enum class 导出错误 {
    缺少轨迹,
    非法码率,
    不支持帧率,
    编码尺寸不支持,
    读取失败,
    渲染失败,
    编码失败,
    写文件失败,
    磁盘空间不足,
    权限失败,
    用户取消,
    范围无效,
    身份不匹配,
    稳定缓存无有效样本,
};

// The fixed user message of a case ("缺少有效稳定轨迹。" ...).
std::string_view 消息(导出错误 错误);

// What the export throws. what() is the user message.
class 导出异常 : public std::runtime_error {
public:
    explicit 导出异常(导出错误 错误);
    导出错误 错误() const { return 错误_; }

private:
    导出错误 错误_;
};

[[noreturn]] void 抛出导出错误(导出错误 错误);

// A system error number that names a full disk or a refused access:
// ENOSPC/EDQUOT give 磁盘空间不足, EACCES/EPERM/EROFS give 权限失败.
std::optional<导出错误> 导出错误从系统错误号(int 错误号);

// A media-layer failure as an export error. Disk and permission failures are
// recognised from the FFmpeg error number whatever the stage; a cancelled
// write is 用户取消; everything else becomes `其他` (the stage's own case).
导出错误 导出错误从媒体错误(const MediaError& 错误, 导出错误 其他);

// The same, logged with the media layer's own detail (never a path).
导出异常 媒体错误转导出异常(const MediaError& 错误, 导出错误 其他);

// Runs `f`; a MediaError it throws leaves as 导出异常.
template <class F>
decltype(auto) 转换媒体错误(导出错误 其他, F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const MediaError& e) {
        throw 媒体错误转导出异常(e, 其他);
    }
}

}  // namespace velmora
