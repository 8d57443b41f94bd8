/*
 * Pairs the verdict enums of a motion step with compile-time tables of their texts. Each EnumRaw
 * specialisation holds one row per enumerator, so an enum and its table have to change together.
 * Since the texts are the stored form, renaming one affects data already written, while the
 * numeric order of the enumerators is not part of it.
 */
#pragma once
// The verdict vocabularies of a motion step, stored by their raw texts.

#include <array>
#include <string_view>
#include <utility>

#include "platform/core/json.h"

namespace velmora {

// Model selection produces only translation and similarity; having no model is expressed by an
// empty optional, not by an enumerator.
enum class WholeFrameMotionModel { translation, similarity, affine, homography };

// Model selection assigns every state except unmeasured.
enum class WholeFrameConfidenceState { unmeasured, reliable, weak, ambiguous, failed };

// Model selection uses none, translation and rejected; rejected accompanies a missing model.
enum class WholeFrameFallbackState { none, translation, shortHold, interpolation, identity, rejected };

// Model selection derives the first three from image evidence and does not assign
// explicitBoundary.
enum class WholeFrameCutState { none, cutSuspected, confirmedCut, explicitBoundary };

template <>
struct EnumRaw<WholeFrameMotionModel> {
    // Each text equals its enumerator's name.
    static constexpr std::array table{
        std::pair{WholeFrameMotionModel::translation, std::string_view("translation")},
        std::pair{WholeFrameMotionModel::similarity, std::string_view("similarity")},
        std::pair{WholeFrameMotionModel::affine, std::string_view("affine")},
        std::pair{WholeFrameMotionModel::homography, std::string_view("homography")},
    };
};

template <>
struct EnumRaw<WholeFrameConfidenceState> {
    static constexpr std::array table{
        std::pair{WholeFrameConfidenceState::unmeasured, std::string_view("unmeasured")},
        std::pair{WholeFrameConfidenceState::reliable, std::string_view("reliable")},
        std::pair{WholeFrameConfidenceState::weak, std::string_view("weak")},
        std::pair{WholeFrameConfidenceState::ambiguous, std::string_view("ambiguous")},
        std::pair{WholeFrameConfidenceState::failed, std::string_view("failed")},
    };
};

template <>
struct EnumRaw<WholeFrameFallbackState> {
    static constexpr std::array table{
        std::pair{WholeFrameFallbackState::none, std::string_view("none")},
        std::pair{WholeFrameFallbackState::translation, std::string_view("translation")},
        std::pair{WholeFrameFallbackState::shortHold, std::string_view("shortHold")},
        std::pair{WholeFrameFallbackState::interpolation, std::string_view("interpolation")},
        std::pair{WholeFrameFallbackState::identity, std::string_view("identity")},
        std::pair{WholeFrameFallbackState::rejected, std::string_view("rejected")},
    };
};

template <>
struct EnumRaw<WholeFrameCutState> {
    static constexpr std::array table{
        std::pair{WholeFrameCutState::none, std::string_view("none")},
        std::pair{WholeFrameCutState::cutSuspected, std::string_view("cutSuspected")},
        std::pair{WholeFrameCutState::confirmedCut, std::string_view("confirmedCut")},
        std::pair{WholeFrameCutState::explicitBoundary, std::string_view("explicitBoundary")},
    };
};

}  // namespace velmora
