#pragma once
// Which part of a clip a global analysis covers: the whole clip under the
// session's full-range revision, or the user's selected range. Two identities
// are equal only in the same case with equal content, so a whole-clip
// identity never equals a selection, even under the same revision.

#include <optional>
#include <variant>

#include "platform/core/json.h"
#include "platform/core/uuid.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"

namespace velmora {

class 全局稳定分析范围身份 {
public:
    enum class 情形 { 全片, 选定范围 };

    static 全局稳定分析范围身份 全片(Uuid revision) { return 全局稳定分析范围身份(全片值{revision}); }
    static 全局稳定分析范围身份 选定范围(WholeFrameStabilityRangeSelection selection) {
        return 全局稳定分析范围身份(std::move(selection));
    }

    情形 kind() const { return std::holds_alternative<全片值>(值_) ? 情形::全片 : 情形::选定范围; }
    // The whole clip's revision, or the selection's.
    Uuid 修订ID() const;
    // The selection; nothing for the whole clip.
    std::optional<WholeFrameStabilityRangeSelection> 选定范围() const;

    friend bool operator==(const 全局稳定分析范围身份&, const 全局稳定分析范围身份&) = default;

private:
    struct 全片值 {
        Uuid revision;
        friend bool operator==(const 全片值&, const 全片值&) = default;
    };
    explicit 全局稳定分析范围身份(全片值 v) : 值_(v) {}
    explicit 全局稳定分析范围身份(WholeFrameStabilityRangeSelection s) : 值_(std::move(s)) {}

    std::variant<全片值, WholeFrameStabilityRangeSelection> 值_;
};

// {"全片": {"revision": UUID}} or {"选定范围": {"_0": selection}}. Decoding
// wants exactly one outer key; any other count fails with "Invalid number of
// keys found, expected one.".
template <>
struct JsonCodec<全局稳定分析范围身份> {
    static Json encode(const 全局稳定分析范围身份& v);
    static 全局稳定分析范围身份 decode(const Json& j);
};

}  // namespace velmora
