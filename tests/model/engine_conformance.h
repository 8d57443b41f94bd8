#pragma once
// A reusable conformance harness for tracking engines. Every engine's test
// area runs the same checks against its own engine:
//
//   VELMORA_ENGINE_CONFORMANCE_TESTS(ParityEngineConformance, [] {
//       engine_conformance::Setup s;
//       s.makeEngine = [] { return std::make_unique<PellmarkParity正式跟踪器>(); };
//       s.completingRequest = [] { return requestOnARealClip(); };
//       s.failingRequest = [] { return requestOnAMissingFile(); };
//       return s;
//   });
//
// Each check drives a fresh engine through one group of obligations of the
// engine contract (model/跟踪引擎.h) and returns the breaches it saw; an
// empty list means the engine kept them. The preview-link diagnostics
// recording is not checked here: its type lives with the tracking session.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/跟踪引擎.h"

namespace velmora::engine_conformance {

struct Setup {
    std::function<std::unique_ptr<跟踪引擎>()> makeEngine;
    // A run that ends with 完成. It must last long enough that calls made right
    // after the start find it still running (a few hundred milliseconds).
    // Each call returns a request with a fresh 会话ID.
    std::function<跟踪请求()> completingRequest;
    // A run that ends with 失败; the failure checks are skipped without it.
    std::function<跟踪请求()> failingRequest;
    // How long a run may take to end.
    std::chrono::milliseconds endingTimeout{20000};
    // How long the checks wait to be sure that something does not happen.
    std::chrono::milliseconds quietPeriod{150};
    // An engine that hands its runs over to another engine hears the other
    // engine's state events as well: a start gives this many 状态(运行中)
    // (the checks wait for all of them before they steer the run), and each
    // pause, resume and cancel gives this many identical state events.
    int startStateEvents = 1;
    int stateEventsPerCall = 1;
};

using Violations = std::vector<std::string>;

struct Check {
    const char* name;  // ASCII: it becomes part of the test name
    Violations (*run)(const Setup&);
};

// Every check, in a fixed order.
const std::vector<Check>& checks();

}  // namespace velmora::engine_conformance

// Registers one test per check for the engine that `setupFactory()` describes.
#define VELMORA_ENGINE_CONFORMANCE_TESTS(Suite, setupFactory)                                                  \
    class Suite : public ::testing::TestWithParam<::velmora::engine_conformance::Check> {};                      \
    TEST_P(Suite, Holds) {                                                                                       \
        for (const auto& violation : GetParam().run((setupFactory)())) ADD_FAILURE() << violation;               \
    }                                                                                                            \
    INSTANTIATE_TEST_SUITE_P(Obligations, Suite,                                                                 \
                             ::testing::ValuesIn(::velmora::engine_conformance::checks()),                       \
                             [](const ::testing::TestParamInfo<::velmora::engine_conformance::Check>& info) {   \
                                 return std::string(info.param.name);                                           \
                             })
