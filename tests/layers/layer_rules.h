#pragma once
// The layer order of the source tree and the check that its #include lines
// keep it: lower layers never include higher ones, no two targets include
// each other (directly or round a loop), Qt-free targets include no Qt
// header, and every source folder is a known target.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::layers {

enum class Layer {
    native = 1,      // C interface over OpenCV and the tracking shared library
    foundations,     // Qt-free mechanisms, the media layer, records and stored values
    algorithms,      // pure estimators, trackers, smoothers, planning
    qtPlatform,      // the Qt side of the platform
    services,        // services, sessions, state, export, pipeline (QtCore, no widgets)
    views,           // widgets and the application
};

struct TargetRow {
    std::string_view folder;  // the folder holding the target's files, from the repository root
    std::string_view target;  // its CMake target
    Layer layer;
    bool qtFree;
};

// The table, bottom to top.
extern const std::vector<TargetRow> kTargets;

struct Violation {
    std::string file;  // repository-relative
    std::string what;
};

// Reads every source file under `root` (the repository) except tests,
// benchmarks, build folders and tools, and returns what breaks the rules of
// `table`, in a stable order.
std::vector<Violation> checkTree(const std::filesystem::path& root, const std::vector<TargetRow>& table);

}  // namespace velmora::layers
