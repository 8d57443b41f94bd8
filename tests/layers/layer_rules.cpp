#include "layer_rules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace velmora::layers {

// THE LAYER TABLE. One row per target, in the folder that holds its files
// (a folder with several targets gives each a subfolder, and each gets a row).
// A file may include files of its own target, of any target on a lower
// layer, and of other targets on its own layer as long as no loop forms.
//
// Adding a target: put its folder, CMake target, layer and whether it is
// Qt-free on a row of its layer below, in the order its targets link (a
// target after those it uses). Qt-free means no Qt header at all, not even
// QtCore. The check fails for a source folder that has no row, so a new
// folder cannot slip past it; it reads the files, not the CMakeLists, so keep
// the CMake target's links in step with the row.
const std::vector<TargetRow> kTargets = {
    // Native layer: C interface over OpenCV; no exception crosses, no Qt.
    {"native", "vlm_native", Layer::native, true},
    {"trackcore", "velmoratrack", Layer::native, true},

    // Foundations: Qt-free.
    {"platform/core", "vlm_platform_core", Layer::foundations, true},
    {"platform/media", "vlm_platform_media", Layer::foundations, true},
    {"stabilization/values", "vlm_stabilization_values", Layer::foundations, true},
    {"model", "vlm_model", Layer::foundations, true},

    // Algorithms: standard C++ and OpenCV.
    {"wholeframe/core", "vlm_wholeframe_core", Layer::algorithms, true},
    {"tracking/core", "vlm_tracking_core", Layer::algorithms, true},
    {"tracking/frames", "vlm_tracking_frames", Layer::algorithms, true},
    {"tracking/planar", "vlm_tracking_planar", Layer::algorithms, true},
    {"tracking/parity", "vlm_tracking_parity", Layer::algorithms, true},
    {"tracking/highprecision", "vlm_tracking_highprecision", Layer::algorithms, true},
    {"tracking/production/core", "vlm_tracking_production", Layer::algorithms, true},
    {"stabilization/core", "vlm_stabilization_core", Layer::algorithms, true},
    {"wholeframe/render", "vlm_wholeframe_render", Layer::algorithms, true},

    // Platform: the Qt side of the platform.
    {"platform", "vlm_platform", Layer::qtPlatform, false},
    {"platform/player", "vlm_player", Layer::qtPlatform, false},

    // Services: sessions, state (QtCore and QtNetwork, never widgets).
    {"media", "vlm_media", Layer::services, false},
    {"wholeframe/source", "vlm_wholeframe", Layer::services, false},
    {"pipeline/global", "vlm_pipeline_global", Layer::services, false},
    {"wholeframe/session", "vlm_wholeframe_session", Layer::services, false},
    {"stabilization/state", "vlm_stabilization", Layer::services, false},
    {"tracking/log", "vlm_tracking_log", Layer::services, false},
    {"tracking/reader", "vlm_tracking_reader", Layer::services, false},
    {"tracking/framecache", "vlm_tracking_framecache", Layer::services, false},
    {"tracking/session", "vlm_tracking_session", Layer::services, false},
    {"tracking/basic", "vlm_tracking_basic", Layer::services, false},
    {"tracking/production/run", "vlm_tracking_production_run", Layer::services, false},
    {"ui/preview/state", "vlm_preview_state", Layer::services, false},
    {"export", "vlm_export", Layer::services, false},
    {"pipeline/batch", "vlm_pipeline_batch", Layer::services, false},
    {"pipeline/coordination", "vlm_pipeline_coordination", Layer::services, false},
    {"ui/thumbnails", "vlm_thumbnails", Layer::services, false},
    {"ui/library/state", "vlm_library_state", Layer::services, false},
    {"ui/settings/state", "vlm_settings_state", Layer::services, false},
    {"experiments/state", "vlm_experiments_state", Layer::services, false},
    {"app/state", "vlm_app_state", Layer::services, false},

    // Views and the application.
    {"ui/common", "vlm_ui_common", Layer::views, false},
    {"ui/preview/views", "vlm_ui_preview", Layer::views, false},
    {"ui/timeline", "vlm_ui_timeline", Layer::views, false},
    {"ui/library/views", "vlm_ui_library", Layer::views, false},
    {"ui/settings/views", "vlm_ui_settings", Layer::views, false},
    {"experiments/views", "vlm_experiments", Layer::views, false},
    {"app", "vlm_app", Layer::views, false},
};

namespace {

namespace fs = std::filesystem;

// Top-level folders that hold no product code.
const std::set<std::string> kNotSources = {"tests", "bench", "scripts", "cmake", "build"};

bool isSourceFile(const fs::path& p) {
    static const std::set<std::string> exts = {".h", ".hpp", ".c", ".cc", ".cpp"};
    return exts.count(p.extension().string()) > 0;
}

bool isBuildTree(const fs::path& dir) { return fs::exists(dir / "CMakeCache.txt"); }

std::string repoRelative(const fs::path& p, const fs::path& root) { return p.lexically_relative(root).generic_string(); }

std::string folderOf(const std::string& relativeFile) {
    const auto slash = relativeFile.rfind('/');
    return slash == std::string::npos ? std::string() : relativeFile.substr(0, slash);
}

// A Qt header: <QObject>, <QtCore/qglobal.h>, <QtConcurrent> ...
bool isQtHeader(const std::string& name) {
    return name.size() >= 2 && name[0] == 'Q' && (std::isupper(static_cast<unsigned char>(name[1])) || name[1] == 't');
}

struct Include {
    int line;
    bool quoted;
    std::string name;
};

std::vector<Include> readIncludes(const fs::path& file) {
    static const std::regex pattern(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> out;
    std::ifstream in(file);
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
        std::smatch m;
        if (std::regex_search(text, m, pattern)) out.push_back({n, m[1] == "\"", m[2]});
    }
    return out;
}

}  // namespace

std::vector<Violation> checkTree(const fs::path& rootIn, const std::vector<TargetRow>& table) {
    const fs::path root = fs::weakly_canonical(rootIn);
    std::map<std::string, const TargetRow*> byFolder;
    for (const auto& row : table) byFolder[std::string(row.folder)] = &row;
    const auto rowOf = [&](const std::string& folder) -> const TargetRow* {
        const auto it = byFolder.find(folder);
        return it == byFolder.end() ? nullptr : it->second;
    };

    // Every source file outside tests, benchmarks, tools and build trees.
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            const std::string name = p.filename().string();
            const bool topLevel = p.parent_path() == root;
            if (name.starts_with(".") || (topLevel && (kNotSources.count(name) || name.starts_with("build"))) ||
                isBuildTree(p))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && isSourceFile(p)) files.push_back(p);
    }
    std::sort(files.begin(), files.end());

    std::vector<Violation> violations;
    // Target graph: from -> to -> first include that makes the edge.
    std::map<std::string, std::map<std::string, std::string>> edges;

    for (const auto& file : files) {
        const std::string rel = repoRelative(file, root);
        const TargetRow* own = rowOf(folderOf(rel));
        if (!own) {
            violations.push_back({rel, "its folder \"" + folderOf(rel) + "\" has no row in the layer table"});
            continue;
        }
        for (const auto& inc : readIncludes(file)) {
            const std::string where = rel + ":" + std::to_string(inc.line);
            if (!inc.quoted) {
                if (own->qtFree && isQtHeader(inc.name))
                    violations.push_back({where, std::string(own->target) + " is Qt-free but includes <" + inc.name + ">"});
                continue;
            }
            // Repository-relative first, then beside the including file.
            std::optional<std::string> target;
            if (fs::is_regular_file(root / inc.name))
                target = fs::path(inc.name).lexically_normal().generic_string();
            else if (fs::is_regular_file(file.parent_path() / inc.name))
                target = repoRelative(fs::weakly_canonical(file.parent_path() / inc.name), root);
            if (!target) continue;  // a system or generated header
            const std::string targetFolder = folderOf(*target);
            const TargetRow* other = rowOf(targetFolder);
            if (!other) {
                violations.push_back({where, "includes \"" + inc.name + "\", which is in no target of the layer table"});
                continue;
            }
            if (other == own) continue;
            if (other->layer > own->layer) {
                violations.push_back({where, std::string(own->target) + " (layer " +
                                                 std::to_string(static_cast<int>(own->layer)) + ") includes \"" +
                                                 inc.name + "\" of " + std::string(other->target) + " (layer " +
                                                 std::to_string(static_cast<int>(other->layer)) + ")"});
                continue;
            }
            if (own->qtFree && !other->qtFree)
                violations.push_back({where, std::string(own->target) + " is Qt-free but includes \"" + inc.name +
                                                 "\" of " + std::string(other->target)});
            edges[std::string(own->target)].emplace(std::string(other->target), where);
        }
    }

    // Loops between targets: every strongly connected group of more than one
    // target (Tarjan), reported with one include per edge inside it.
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    int counter = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack.insert(v);
        for (const auto& [w, _] : edges[v]) {
            if (!index.count(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack.count(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v]) return;
        std::set<std::string> group;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            group.insert(w);
        } while (w != v);
        if (group.size() < 2) return;
        std::string text = "include loop between";
        for (const auto& t : group) text += " " + t;
        text += ":";
        std::string first;
        for (const auto& from : group)
            for (const auto& [to, at] : edges[from])
                if (group.count(to)) {
                    text += " " + from + " -> " + to + " (" + at + ");";
                    if (first.empty()) first = at;
                }
        violations.push_back({first, text});
    };
    std::vector<std::string> nodes;
    for (const auto& [from, _] : edges) nodes.push_back(from);
    for (const auto& v : nodes)
        if (!index.count(v)) visit(v);

    return violations;
}

}  // namespace velmora::layers
