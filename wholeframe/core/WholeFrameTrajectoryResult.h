#pragma once
// What the camera-path stage (G3) produces for one material: per frame the
// raw camera path, the smoothed path and the correction from one onto the
// other. Matrices act on display pixels of `displaySize`, origin top-left.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/uuid.h"
#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameSimilarity.h"
#include "wholeframe/core/WholeFrameSize.h"
#include "wholeframe/core/WholeFrameTime.h"
#include "wholeframe/core/WholeFrameTrajectoryParameters.h"

namespace velmora {

// Where the motion of one path sample came from.
enum class WholeFramePathSource { measured, weak, interpolated, qualityGap, cut };

template <>
struct EnumRaw<WholeFramePathSource> {
    static constexpr std::array table{
        std::pair{WholeFramePathSource::measured, std::string_view("measured")},
        std::pair{WholeFramePathSource::weak, std::string_view("weak")},
        std::pair{WholeFramePathSource::interpolated, std::string_view("interpolated")},
        std::pair{WholeFramePathSource::qualityGap, std::string_view("qualityGap")},
        std::pair{WholeFramePathSource::cut, std::string_view("cut")},
    };
};

// One sample of the measured camera path.
struct WholeFrameCameraPathSample {
    int64_t sourceSampleIndex = 0;
    WholeFrameTime pts;
    int64_t shotID = 0;
    // Numbered across the whole result, not restarted per shot.
    int64_t qualitySegment = 0;
    // Maps positions of the segment's first frame to positions in this frame.
    WholeFrameMatrix matrix = WholeFrameMatrix::identity();
    // `matrix` decomposed, rotation unwrapped along the segment.
    WholeFrameSimilarity parameters;
    WholeFramePathSource source = WholeFramePathSource::qualityGap;
    double measurementWeight = 0;

    friend bool operator==(const WholeFrameCameraPathSample&, const WholeFrameCameraPathSample&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("sourceSampleIndex", s.sourceSampleIndex);
        f("pts", s.pts);
        f("shotID", s.shotID);
        f("qualitySegment", s.qualitySegment);
        f("matrix", s.matrix);
        f("parameters", s.parameters);
        f("source", s.source);
        f("measurementWeight", s.measurementWeight);
    }
};

// Texts of WholeFrameCorrectionFrame.solverStatus.
inline constexpr std::string_view kWholeFrameSolverShortSegment = "短段降阶";
inline constexpr std::string_view kWholeFrameSolverRobust = "鲁棒有限迭代";
inline constexpr std::string_view kWholeFrameSolverQualityGap = "质量缺口自然路径";

struct WholeFrameCorrectionFrame {
    WholeFrameCameraPathSample raw;
    WholeFrameSimilarity optimized;  // robustly smoothed path, display pixels
    WholeFrameSimilarity gaussian;   // reference only; not part of the correction
    WholeFrameSimilarity desired;    // the path the frame is moved onto
    // desired · raw⁻¹: maps a source position of this frame to its stabilized position.
    WholeFrameMatrix correction = WholeFrameMatrix::identity();
    WholeFrameSimilarity correctionParameters;
    // Smallest zoom about the frame centre that leaves no empty border.
    std::optional<double> requiredCropScale;
    std::string solverStatus;

    friend bool operator==(const WholeFrameCorrectionFrame&, const WholeFrameCorrectionFrame&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("raw", s.raw);
        f("optimized", s.optimized);
        f("gaussian", s.gaussian);
        f("desired", s.desired);
        f("correction", s.correction);
        f("correctionParameters", s.correctionParameters);
        f("requiredCropScale", s.requiredCropScale);
        f("solverStatus", s.solverStatus);
    }
};

// Cost of one quality segment, in seconds of the monotonic clock.
struct WholeFrameTrajectoryTiming {
    int64_t shotID = 0;
    int64_t qualitySegment = 0;
    int64_t count = 0;
    double pathBuildSeconds = 0;
    double optimizerSeconds = 0;
    double correctionSeconds = 0;

    friend bool operator==(const WholeFrameTrajectoryTiming&, const WholeFrameTrajectoryTiming&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("shotID", s.shotID);
        f("qualitySegment", s.qualitySegment);
        f("count", s.count);
        f("pathBuildSeconds", s.pathBuildSeconds);
        f("optimizerSeconds", s.optimizerSeconds);
        f("correctionSeconds", s.correctionSeconds);
    }
};

struct WholeFrameTrajectoryResult {
    WholeFrameTrajectoryParameters parameters;
    WholeFrameSize displaySize;
    std::vector<WholeFrameCorrectionFrame> frames;  // one per motion record, in record order
    std::vector<WholeFrameTrajectoryTiming> timings;  // one per quality segment
    int64_t estimatedCompactBytes = 0;
    std::vector<int64_t> rejectedMotionIndices;
    std::optional<Uuid> analysisRangeRevision;

    static int64_t compactBytes(int64_t frameCount, int64_t timingCount) {
        return 416 * frameCount + 48 * timingCount;
    }

    friend bool operator==(const WholeFrameTrajectoryResult&, const WholeFrameTrajectoryResult&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("parameters", s.parameters);
        f("displaySize", s.displaySize);
        f("frames", s.frames);
        f("timings", s.timings);
        f("estimatedCompactBytes", s.estimatedCompactBytes);
        f("rejectedMotionIndices", s.rejectedMotionIndices);
        f("analysisRangeRevision", s.analysisRangeRevision);
    }
};

VELMORA_RECORD_CODEC(WholeFrameCameraPathSample);
VELMORA_RECORD_CODEC(WholeFrameCorrectionFrame);
VELMORA_RECORD_CODEC(WholeFrameTrajectoryTiming);
VELMORA_RECORD_CODEC(WholeFrameTrajectoryResult);

}  // namespace velmora
