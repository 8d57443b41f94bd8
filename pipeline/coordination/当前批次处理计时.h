#pragma once
// How long the current unit of batch work has taken (a coordinator run, a
// single tracking job, a one-material whole-frame export) and how it ended.
// Every caller names its unit by an id; calls for another unit than the one
// running are ignored, so a late report of an older unit never touches the
// current one. A failure outranks a cancellation. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/json.h"
#include "platform/core/uuid.h"
#include "platform/notifier.h"

namespace velmora {

class 当前批次处理计时 {
public:
    enum class 状态 { idle, running, finished };
    enum class 结果 { completed, failed, cancelled };
    enum 字段 { 状态字段, 终态字段 };

    // Seconds on some monotonic clock; the default reads 0 at construction.
    using 时钟 = std::function<double()>;

    explicit 当前批次处理计时(时钟 now = {});

    状态 状态值() const { return 状态_; }
    结果 终态() const { return 终态_; }
    const std::optional<Uuid>& 批次ID() const { return 批次ID_; }

    // Ignored while running, whatever the id.
    void 开始(const Uuid& 批次ID);
    // Notes a failure or cancellation of the running unit.
    void 记录结果(结果 r, const Uuid& 批次ID);
    // Ends the running unit: records `r` as 记录结果 does and freezes the time.
    void 结束(const Uuid& 批次ID, 结果 r);
    // Back to the initial values, in any state.
    void 复位();

    // Nothing while idle; never negative.
    std::optional<double> 耗时秒数() const;
    // "mm:ss" below an hour, "h:mm:ss" from there on.
    static std::string 格式化耗时(double 秒);

    Notifier& notifier() { return notifier_; }

private:
    double 读数() const;
    void 设置终态(结果 r);
    void 设置状态(状态 s);

    状态 状态_ = 状态::idle;
    结果 终态_ = 结果::completed;
    std::optional<Uuid> 批次ID_;
    double 开始秒数_ = 0;
    double 固定耗时_ = 0;
    时钟 now_;
    Notifier notifier_;
};

template <>
struct EnumRaw<当前批次处理计时::结果> {
    static constexpr std::array table{std::pair{当前批次处理计时::结果::completed, std::string_view("已完成")},
                                      std::pair{当前批次处理计时::结果::failed, std::string_view("失败")},
                                      std::pair{当前批次处理计时::结果::cancelled, std::string_view("已取消")}};
};

}  // namespace velmora
