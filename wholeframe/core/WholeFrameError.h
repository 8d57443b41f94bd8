#pragma once
// The one error of the whole-frame engine. Every case carries a fixed user
// message; the session shows `what()` as the analysis error text, and other
// subsystems match on `kind()`, so cases are never renamed or merged.

#include <cstdint>
#include <exception>
#include <string>

namespace velmora {

class WholeFrameError : public std::exception {
public:
    enum class Case {
        nonMonotonicPTS,
        invalidDuration,
        sampleMismatch,
        readerFailure,
        invalidTime,
        invalidMatrix,
        invalidSize,
        unsupportedOrientation,
        invalidShotPlan,
        sourceChanged,
        cancelled,
        staleJob,
    };

    static WholeFrameError nonMonotonicPTS(int64_t sampleIndex) { return {Case::nonMonotonicPTS, sampleIndex, {}}; }
    static WholeFrameError invalidDuration(int64_t sampleIndex) { return {Case::invalidDuration, sampleIndex, {}}; }
    static WholeFrameError sampleMismatch(int64_t sampleIndex) { return {Case::sampleMismatch, sampleIndex, {}}; }
    static WholeFrameError readerFailure(std::string detail) { return {Case::readerFailure, 0, std::move(detail)}; }
    static WholeFrameError invalidTime() { return {Case::invalidTime, 0, {}}; }
    static WholeFrameError invalidMatrix() { return {Case::invalidMatrix, 0, {}}; }
    static WholeFrameError invalidSize() { return {Case::invalidSize, 0, {}}; }
    static WholeFrameError unsupportedOrientation() { return {Case::unsupportedOrientation, 0, {}}; }
    static WholeFrameError invalidShotPlan() { return {Case::invalidShotPlan, 0, {}}; }
    static WholeFrameError sourceChanged() { return {Case::sourceChanged, 0, {}}; }
    static WholeFrameError cancelled() { return {Case::cancelled, 0, {}}; }
    static WholeFrameError staleJob() { return {Case::staleJob, 0, {}}; }

    Case kind() const { return kind_; }
    // Payload of nonMonotonicPTS, invalidDuration and sampleMismatch; 0 otherwise.
    int64_t sampleIndex() const { return sampleIndex_; }
    // Payload of readerFailure; empty otherwise.
    const std::string& detail() const { return detail_; }

    // The user-visible message of the case, built from the payload.
    const std::string& localizedDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const WholeFrameError& a, const WholeFrameError& b) {
        return a.kind_ == b.kind_ && a.sampleIndex_ == b.sampleIndex_ && a.detail_ == b.detail_;
    }

private:
    WholeFrameError(Case kind, int64_t sampleIndex, std::string detail);

    Case kind_;
    int64_t sampleIndex_;
    std::string detail_;
    std::string message_;
};

}  // namespace velmora
