#pragma once
// Small helpers shared by the whole-frame tests.

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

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

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("velmora-wholeframe-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace velmora::test
