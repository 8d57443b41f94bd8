// A source that gives fewer frames than the export planned (cut short while
// it is read: its reader then either reports the damage or just stops) fails
// the export with the read error on every road, and leaves nothing behind:
// neither a file at the target nor a scratch file beside it. Over seeds (see
// export_early_end_sweep.h); many more: bench_export_early_end --seeds N.

#include <gtest/gtest.h>

#include <iostream>

#include "export_early_end_sweep.h"

namespace velmora {
namespace {

class ExportOfASourceThatEndsEarly : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ExportOfASourceThatEndsEarly, FailsWithTheReadErrorAndLeavesNothing) {
    const test::EarlyEndResult r = test::runEarlyEndCase(test::earlyEndCaseOf(GetParam()));
    std::cout << "[ figures  ] " << r.name << ": " << (r.error ? *r.error : std::string("exported")) << "\n";
    std::string problems;
    for (const std::string& p : r.problems) problems += "\n  " + p;
    EXPECT_TRUE(r.passed()) << r.name << problems;
}

// Seeds 0 to 11 take every road three times, over every source container.
INSTANTIATE_TEST_SUITE_P(Seeds, ExportOfASourceThatEndsEarly, ::testing::Range(0u, 12u),
                         [](const auto& info) {
                             return "seed_" + std::to_string(info.param) + "_" +
                                    test::exportRoadName(test::earlyEndCaseOf(info.param).road);
                         });

}  // namespace
}  // namespace velmora
