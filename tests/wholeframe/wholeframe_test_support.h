#pragma once
// Small helpers shared by the whole-frame tests.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/common/test_support.h"
#include "wholeframe/core/WholeFrameError.h"

namespace velmora::test {

// The WholeFrameError that `f` throws, or nothing.
inline std::optional<WholeFrameError> errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const WholeFrameError& e) {
        return e;
    }
    return std::nullopt;
}

// The case of the WholeFrameError that `f` throws; staleJob (never raised by
// these parts) when it throws none.
inline WholeFrameError::Case caseOf(const std::function<void()>& f) {
    auto e = errorOf(f);
    if (!e) ADD_FAILURE() << "no WholeFrameError thrown";
    return e ? e->kind() : WholeFrameError::Case::staleJob;
}

}  // namespace velmora::test
