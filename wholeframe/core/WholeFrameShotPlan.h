#pragma once
// Where shots (runs of frames between camera cuts) begin, as sample indices.

#include <cstdint>
#include <vector>

#include "platform/core/json.h"

namespace velmora {

class WholeFrameShotPlan {
public:
    // Throws invalidShotPlan unless the list is non-empty, starts at 0 and
    // strictly increases.
    explicit WholeFrameShotPlan(std::vector<int64_t> startSampleIndices);

    // One shot over the whole clip.
    static const WholeFrameShotPlan& singleShot();

    const std::vector<int64_t>& startSampleIndices() const { return starts_; }

    // Position of the last start at or before `sampleIndex`; 0 when none qualifies.
    int64_t shotIndex(int64_t sampleIndex) const;

    friend bool operator==(const WholeFrameShotPlan&, const WholeFrameShotPlan&) = default;

private:
    struct Unchecked {};
    WholeFrameShotPlan(Unchecked, std::vector<int64_t> starts) : starts_(std::move(starts)) {}
    friend struct JsonCodec<WholeFrameShotPlan>;

    std::vector<int64_t> starts_;
};

// Decoding reads the list without the plan's check.
template <>
struct JsonCodec<WholeFrameShotPlan> {
    static Json encode(const WholeFrameShotPlan& p) { return Json{{"startSampleIndices", p.startSampleIndices()}}; }
    static WholeFrameShotPlan decode(const Json& j) {
        return WholeFrameShotPlan(WholeFrameShotPlan::Unchecked{},
                                  getField<std::vector<int64_t>>(j, "startSampleIndices"));
    }
};

}  // namespace velmora
