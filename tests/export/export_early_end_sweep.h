#pragma once
// The seeded sweep of exports whose source is cut short while the frame pass
// reads it: source container and codec, length, export road and where the
// cut falls come from the seed; a few seeds leave the source whole, as the
// control. Every export must either fail with the read error and leave its
// output folder empty, or, uncut, succeed with every source frame.
// The tests run a fixed set of seeds; bench_export_early_end runs as many as asked.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/导出任务.h"

namespace velmora::test {

enum class ExportRoad {
    wholeSourceAtItsOwnRate,   // a target job without a binding
    windowAtItsOwnRate,        // a single-segment target job over the whole source
    wholeSourceAtAFixedRate,   // the first, at 24 fps
    wholeFramePlan,            // a whole-frame job whose plan covers every sample
};
const char* exportRoadName(ExportRoad road);

// The job of `road` on `source`, writing `target`.
导出任务参数 earlyEndJob(ExportRoad road, const std::filesystem::path& source, const std::filesystem::path& target);

struct EarlyEndCase {
    uint32_t seed = 0;
    std::string container = "mp4";   // the source's file extension
    std::string codec = "libx264";   // its ffmpeg encoder
    int frames = 240;
    ExportRoad road = ExportRoad::wholeSourceAtItsOwnRate;
    // The share of its bytes the source keeps once the first frame is
    // written; none leaves it whole.
    std::optional<double> cutShare;

    std::string describe() const;
};
// Road and container follow the seed's residues (seeds 0 to 19 give every
// pair), the rest its random stream.
EarlyEndCase earlyEndCaseOf(uint32_t seed);

struct EarlyEndResult {
    std::string name;
    bool made = false;
    bool cut = false;   // the source was cut during the frame pass
    std::optional<std::string> error;
    std::vector<std::string> problems;

    bool passed() const { return made && problems.empty(); }
};
EarlyEndResult runEarlyEndCase(const EarlyEndCase& c);

}  // namespace velmora::test
