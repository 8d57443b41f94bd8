#pragma once
// The vocabulary reserved for a stabilization engine and a real-time preview
// engine: frame references, transforms, results and the preview events. No
// component implements these engines; target stabilization, the preview and
// the export pass their own transform and trajectory types.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/任务进度模型.h"
#include "model/视频时间范围.h"
#include "model/跟踪帧结果.h"
#include "model/跟踪引擎.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

struct 稳定参数 {
    std::map<std::string, double> 预留数值参数;

    friend bool operator==(const 稳定参数&, const 稳定参数&) = default;
};

struct 视频帧引用 {
    Uuid 素材ID;
    int64_t 帧编号 = 0;
    double 时间 = 0;

    friend bool operator==(const 视频帧引用&, const 视频帧引用&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("素材ID", r.素材ID);
        f("帧编号", r.帧编号);
        f("时间", r.时间);
    }
};

// The elements of a transform matrix; their number and order are the
// producer's choice and are not checked.
struct 稳定变换 {
    std::vector<double> 矩阵元素;

    friend bool operator==(const 稳定变换&, const 稳定变换&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("矩阵元素", r.矩阵元素);
    }
};

struct 稳定结果 {
    视频帧引用 输入帧;
    稳定变换 变换;
    std::optional<std::string> 预览结果引用;

    friend bool operator==(const 稳定结果&, const 稳定结果&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("输入帧", r.输入帧);
        f("变换", r.变换);
        f("预览结果引用", r.预览结果引用);
    }
};

struct 原始视频帧 {
    视频帧引用 引用;

    friend bool operator==(const 原始视频帧&, const 原始视频帧&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("引用", r.引用);
    }
};

// One event of a real-time preview engine; no equality, no coded form.
using 实时预览事件 = std::variant<原始视频帧, 跟踪帧结果, 跟踪轨迹引用, 稳定结果, 时间线播放头, 任务进度模型>;

class 稳定引擎 {
public:
    virtual ~稳定引擎() = default;
    virtual 稳定结果 稳定(const 原始视频帧& 帧, const 稳定参数& 参数) = 0;
};

class 实时预览引擎 {
public:
    实时预览引擎() = default;
    实时预览引擎(const 实时预览引擎&) = delete;
    实时预览引擎& operator=(const 实时预览引擎&) = delete;
    virtual ~实时预览引擎() = default;
    virtual void 开始(std::function<void(const 实时预览事件&)> 处理器) = 0;
    virtual void 提交(const 实时预览事件& 事件) = 0;
    virtual void 停止() = 0;
};

template <>
struct JsonCodec<稳定参数> {
    static Json encode(const 稳定参数& v);
    static 稳定参数 decode(const Json& j);
};
VELMORA_RECORD_CODEC(视频帧引用);
VELMORA_RECORD_CODEC(稳定变换);
VELMORA_RECORD_CODEC(稳定结果);
VELMORA_RECORD_CODEC(原始视频帧);

}  // namespace velmora
