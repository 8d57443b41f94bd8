#pragma once
// The vocabulary reserved for a frame reading service. No component
// implements or calls it: trackers, whole-frame analysis and export read
// frames through their own readers.

#include <functional>
#include <variant>

#include "model/素材模型.h"
#include "model/稳定结果.h"

namespace velmora {

struct 视频帧读取请求 {
    素材模型 素材;
    double 时间 = 0;
};

// No message texts of their own.
enum class 媒体读取错误 { 文件不可读取, 不支持的视频轨道, 帧读取未实现 };

class 媒体读取服务 {
public:
    template <class T>
    using 完成回调 = std::function<void(std::variant<T, 媒体读取错误>)>;

    virtual ~媒体读取服务() = default;
    // Asynchronous: each answers once through its callback, on any thread.
    virtual void 读取媒体信息(const 素材模型& 素材, 完成回调<媒体信息> 完成) = 0;
    virtual void 读取帧(const 视频帧读取请求& 请求, 完成回调<原始视频帧> 完成) = 0;
    virtual void 取消全部读取() = 0;
};

}  // namespace velmora
