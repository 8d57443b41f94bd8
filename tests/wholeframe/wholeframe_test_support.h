#pragma once
// Small helpers shared by the whole-frame tests.

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "wholeframe/WholeFrameError.h"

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
