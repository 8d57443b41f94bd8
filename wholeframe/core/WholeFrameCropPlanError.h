/*
 * Gives all planning failures one exception type, told apart by a case value. Objects come from
 * the named factories because the constructor is private, and the text is stored at construction
 * for both accessors.
 */
#pragma once
// Failures of crop planning (G4), each with its fixed user text.

#include <cstdint>
#include <exception>
#include <string>

namespace velmora {

class WholeFrameCropPlanError : public std::exception {
public:
    enum class Case {
        coverageProofFailed,
        invalidInput,
        invalidPolicy,
        noFiniteCoverage,
        noFeasibleStrength,
        stalePlan,
    };

    // The only factory that carries a frame index; the others pass 0, which is also a possible
    // index, so check kind() first.
    static WholeFrameCropPlanError coverageProofFailed(int64_t sourceSampleIndex) {
        return {Case::coverageProofFailed, sourceSampleIndex};
    }
    static WholeFrameCropPlanError invalidInput() { return {Case::invalidInput, 0}; }
    static WholeFrameCropPlanError invalidPolicy() { return {Case::invalidPolicy, 0}; }
    static WholeFrameCropPlanError noFiniteCoverage() { return {Case::noFiniteCoverage, 0}; }
    static WholeFrameCropPlanError noFeasibleStrength() { return {Case::noFeasibleStrength, 0}; }
    static WholeFrameCropPlanError stalePlan() { return {Case::stalePlan, 0}; }

    Case kind() const { return kind_; }
    // The failing frame of coverageProofFailed; 0 otherwise.
    int64_t sourceSampleIndex() const { return sourceSampleIndex_; }

    const std::string& errorDescription() const { return message_; }
    // The pointer belongs to message_ and is valid only while this exception object lives.
    const char* what() const noexcept override { return message_.c_str(); }

    // The message is left out because it follows from the two compared fields.
    friend bool operator==(const WholeFrameCropPlanError& a, const WholeFrameCropPlanError& b) {
        return a.kind_ == b.kind_ && a.sourceSampleIndex_ == b.sourceSampleIndex_;
    }

private:
    // Must not become explicit: the factories return braced lists.
    WholeFrameCropPlanError(Case kind, int64_t sourceSampleIndex);

    Case kind_;
    int64_t sourceSampleIndex_;
    std::string message_;
};

}  // namespace velmora
