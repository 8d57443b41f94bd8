#pragma once
// A span of source time in seconds, and a playhead position.

#include <cstdint>

#include "model/模型异常.h"
#include "platform/core/json.h"

namespace velmora {

// No text of its own; callers decide what a rejected range means.
enum class 视频时间范围错误 { 范围无效 };
using 视频时间范围异常 = 模型异常<视频时间范围错误>;

struct 视频时间范围 {
    double 开始时间 = 0;
    double 结束时间 = 0;

    // Accepts 0 <= start <= end (ordered comparisons, so NaN fails; an infinite
    // end is accepted); throws 视频时间范围异常(范围无效) otherwise.
    视频时间范围(double 开始时间, double 结束时间);

    // The fields as given, for decoding.
    static 视频时间范围 未校验(double 开始时间, double 结束时间) {
        视频时间范围 r;
        r.开始时间 = 开始时间;
        r.结束时间 = 结束时间;
        return r;
    }

    friend bool operator==(const 视频时间范围&, const 视频时间范围&) = default;

private:
    视频时间范围() = default;
};

struct 时间线播放头 {
    int64_t 当前帧 = 0;
    double 当前时间 = 0;

    时间线播放头() = default;
    // A negative frame and a negative or NaN time become 0. Never fails.
    时间线播放头(int64_t 当前帧, double 当前时间)
        : 当前帧(当前帧 >= 0 ? 当前帧 : 0), 当前时间(当前时间 >= 0 ? 当前时间 : 0) {}

    friend bool operator==(const 时间线播放头&, const 时间线播放头&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("当前帧", r.当前帧);
        f("当前时间", r.当前时间);
    }
};

template <>
struct JsonCodec<视频时间范围> {
    static Json encode(const 视频时间范围& r);
    static 视频时间范围 decode(const Json& j);
};

VELMORA_RECORD_CODEC(时间线播放头);

}  // namespace velmora
