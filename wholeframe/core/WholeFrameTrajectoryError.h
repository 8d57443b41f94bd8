#pragma once
// Failures of the camera-path stage (G3). The cases are what other code
// matches on; the texts are what the session shows as a material's error.

#include <exception>
#include <string>

namespace velmora {

class WholeFrameTrajectoryError : public std::exception {
public:
    enum class Case {
        invalidSimilarity,
        invalidParameters,
        invalidInput,
        solverFailure,
    };

    static WholeFrameTrajectoryError invalidSimilarity() { return WholeFrameTrajectoryError(Case::invalidSimilarity); }
    static WholeFrameTrajectoryError invalidParameters() { return WholeFrameTrajectoryError(Case::invalidParameters); }
    static WholeFrameTrajectoryError invalidInput() { return WholeFrameTrajectoryError(Case::invalidInput); }
    static WholeFrameTrajectoryError solverFailure() { return WholeFrameTrajectoryError(Case::solverFailure); }

    Case kind() const { return kind_; }
    const char* what() const noexcept override;

    friend bool operator==(const WholeFrameTrajectoryError& a, const WholeFrameTrajectoryError& b) {
        return a.kind_ == b.kind_;
    }

private:
    explicit WholeFrameTrajectoryError(Case kind) : kind_(kind) {}

    Case kind_;
};

}  // namespace velmora
