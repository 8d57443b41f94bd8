#pragma once
// Builders shared by the batch tests: target materials with segments, boxes
// and finished tracking bound for a formal export.

#include <string>
#include <vector>

#include "model/素材模型.h"
#include "model/跟踪结果.h"

namespace velmora::test {

// A segment ready to be tracked: a box, the initialization time inside.
跟踪片段模型 readySegment(double start, double end, double init, bool active = true, Uuid id = Uuid::generate());

// A complete result of `frames` frames spread evenly from `start` to `end`.
跟踪结果 finishedResult(const Uuid& material, const Uuid& segment, double start, double end, int frames);

// A target material with one active ready segment over [0, 4.5].
素材模型 targetMaterial(const std::string& path = "/media/clips/clip.mov");

// Gives the material's only segment a finished result of `frames` frames over
// its range and binds it as the single-segment formal export.
void finishSingleSegment(素材模型& m, int frames = 136);

// Two finished segments, [0, 2] and [2, 4], bound as the multi-segment export.
void finishMultiSegment(素材模型& m);

}  // namespace velmora::test
