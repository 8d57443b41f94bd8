#pragma once
// A developer's measurement of how smoothly the final stabilizing transform
// moves from frame to frame, with its JSON and CSV forms. Both files are
// written to a temporary file beside the target and renamed into place, so a
// failed write leaves an existing file untouched and no half file behind.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "stabilization/core/目标稳定仿射变换.h"

namespace velmora {

// The report could not be encoded (a number that JSON cannot hold).
class 稳定帧间连续性错误 : public std::runtime_error {
public:
    稳定帧间连续性错误(int code, const std::string& what) : std::runtime_error(what), 代码(code) {}
    static constexpr const char* 域 = "StableContinuity";
    int 代码;
};

struct 稳定帧间连续性记录 {
    int64_t frameIndex = 0;
    double sourcePTS = 0;
    std::optional<double> ptsDelta;
    std::string goldState;
    std::string acceptedState;  // "Lost", "Held", "Recovery" or "Accepted"
    std::optional<double> acceptedCenterX;
    std::optional<double> acceptedCenterY;
    std::optional<double> acceptedScale;
    std::optional<double> acceptedRotation;
    double perspectiveX = 0;
    double perspectiveY = 0;
    目标稳定仿射变换 finalMatrix;
    std::string finalMatrixHash;
    std::optional<double> deltaTx, deltaTy, deltaRotation, deltaScale, deltaPerspective;
    std::optional<double> secondDeltaTx, secondDeltaTy, secondDeltaRotation, secondDeltaScale;
    std::optional<double> jerkTx, jerkTy, jerkRotation, jerkScale;
    bool isRepeatedTransform = false;

    friend bool operator==(const 稳定帧间连续性记录&, const 稳定帧间连续性记录&) = default;
};

struct 稳定帧间连续性报告 {
    int64_t sourceSampleCount = 0;
    double effectiveDuration = 0;
    double acceptedRate = 0;
    double heldRate = 0;
    double lostRate = 0;
    double recoveryRate = 0;
    double transformEffectiveUpdateRate = 0;
    double repeatedTransformRate = 0;
    int64_t maxPlateauLength = 0;
    double averagePlateauLength = 0;
    std::map<int64_t, int64_t> plateauHistogram;
    double p95DeltaTranslation = 0;
    double p95Acceleration = 0;
    double p95Jerk = 0;
    double p95RotationJerk = 0;
    std::vector<稳定帧间连续性记录> records;

    // Nothing when a number cannot be encoded (JSON holds no NaN or infinity).
    std::optional<std::string> JSON数据() const;
    // Throws 稳定帧间连续性错误 (code 1) when encoding fails, std::filesystem::filesystem_error when writing does.
    void 写JSON(const std::filesystem::path& 文件) const;
    // The 30-column CSV, one line per record, ending with a line feed.
    std::string CSV文本() const;
    void 写CSV(const std::filesystem::path& 文件) const;
};

}  // namespace velmora
