#pragma once
// A tracking result's record in a form that can be kept as a fixture and
// compared later: one line per frame with what a frame reports (time,
// direction, states, confidence, quality, scale, points and the corners),
// every number printed with all the digits needed to read it back exactly.
// Changes to speed or structure must leave these lines as they are.

#include <filesystem>
#include <string>
#include <vector>

#include "model/跟踪结果.h"

namespace velmora::testing {

std::vector<std::string> 记录行(const 跟踪结果& 结果);

// The lines the fixture file holds (VELMORA_WRITE_RECORDS=1 rewrites it from
// `now` instead and returns `now`).
std::vector<std::string> 基准记录(const std::filesystem::path& file, const std::vector<std::string>& now);

// Expects the result's record to equal the fixture's, line by line.
void 期望记录不变(const 跟踪结果& 结果, const std::string& fixture);

// The fixtures kept beside the tests.
std::filesystem::path 夹具文件(const std::string& name);

}  // namespace velmora::testing
