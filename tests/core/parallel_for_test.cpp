#include "platform/core/parallel_for.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(ParallelFor, RunsEveryPieceOnceAndRethrowsTheLowestFailingIndex) {
    for (unsigned threads : {0u, 1u, 3u, 64u}) {
        SCOPED_TRACE(threads);
        std::vector<int> runs(100, 0);
        parallelFor(100, [&](int64_t i) { ++runs[size_t(i)]; }, threads);
        EXPECT_EQ(runs, std::vector<int>(100, 1));

        try {
            parallelFor(
                50,
                [](int64_t i) {
                    if (i == 7 || i == 31) throw std::runtime_error(std::to_string(i));
                },
                threads);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "7");
        }
    }
    parallelFor(0, [](int64_t) { ADD_FAILURE(); });
}

}  // namespace
}  // namespace velmora
