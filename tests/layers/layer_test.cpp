/*
 * Runs checkTree on the real source tree, where the table must hold, and on small trees written to
 * a scratch folder, where the outcome is known in advance. A separate test checks kTargets itself,
 * since both uses rely on it. The planted trees use the real table, so their folder names, target
 * names and layer numbers must follow when kTargets changes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "layer_rules.h"
#include "tests/support/common/test_support.h"

namespace velmora::layers {
namespace {

namespace fs = std::filesystem;

std::string describe(const std::vector<Violation>& violations) {
    std::string text;
    for (const auto& v : violations) text += v.file + ": " + v.what + "\n";
    return text;
}

TEST(Layers, TheSourceTreeKeepsTheLayerTable) {
    const auto violations = checkTree(VELMORA_SOURCE_DIR, kTargets);
    EXPECT_TRUE(violations.empty()) << describe(violations);
}

TEST(Layers, TheTableNamesEachFolderAndTargetOnceInLayerOrder) {
    std::set<std::string_view> folders, targets;
    for (size_t i = 0; i < kTargets.size(); ++i) {
        EXPECT_TRUE(folders.insert(kTargets[i].folder).second) << kTargets[i].folder;
        EXPECT_TRUE(targets.insert(kTargets[i].target).second) << kTargets[i].target;
        if (i > 0) {
            // Equal neighbours are allowed, as several targets share a layer; only a step down
            // fails.
            EXPECT_LE(kTargets[i - 1].layer, kTargets[i].layer) << kTargets[i].folder;
        }
        // Everything below the Qt side of the platform is Qt-free.
        if (kTargets[i].layer < Layer::qtPlatform) {
            EXPECT_TRUE(kTargets[i].qtFree) << kTargets[i].folder;
        }
    }
}

// A small tree laid out like the real one, with one planted fault of each kind.
class PlantedTree : public ::testing::Test {
protected:
    void write(const std::string& file, const std::string& text) {
        fs::create_directories((root_ / file).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before check() reads it.
        std::ofstream(root_ / file) << text;
    }
    std::vector<Violation> check() { return checkTree(root_.path(), kTargets); }

    test::ScratchDir root_;
};

TEST_F(PlantedTree, ACleanTreePasses) {
    write("platform/core/uuid.h", "#pragma once\n#include <string>\n");
    write("model/record.h", "#include \"platform/core/uuid.h\"\n");
    // plan_detail.h is named without its folder and must be found beside plan.h, not reported as
    // unknown.
    write("wholeframe/core/plan.h", "#include \"model/record.h\"\n#include \"plan_detail.h\"\n");
    write("wholeframe/core/plan_detail.h", "#pragma once\n");
    write("wholeframe/session/session.h", "#include <QObject>\n#include \"wholeframe/core/plan.h\"\n");
    write("tests/wholeframe/x_test.cpp", "#include \"wholeframe/session/session.h\"\n");
    write("build/gen/moc_x.cpp", "#include \"wholeframe/session/session.h\"\n");
    EXPECT_TRUE(check().empty()) << describe(check());
}

TEST_F(PlantedTree, EachKindOfFaultIsNamedAtItsInclude) {
    write("platform/core/uuid.h", "#pragma once\n");
    write("wholeframe/session/session.h", "#pragma once\n#include \"platform/core/uuid.h\"\n");
    // An algorithm reaching up into the session.
    write("wholeframe/core/plan.h", "#pragma once\n\n#include \"wholeframe/session/session.h\"\n");
    // A Qt header in a Qt-free target.
    write("model/record.h", "#include <QString>\n");
    // Two targets of one layer including each other.
    write("pipeline/global/backend.h", "#include \"export/engine.h\"\n");
    // The loop needs both directions, yet counts as one violation, named by its two targets rather
    // than by a file line.
    write("export/engine.h", "#include \"pipeline/global/backend.h\"\n");
    // A folder the table does not know, and product code including a test's file.
    write("newarea/thing.h", "#pragma once\n");
    write("media/service.cpp", "#include \"tests/support.h\"\n");
    write("tests/support.h", "#pragma once\n");

    const auto violations = check();
    const std::string text = describe(violations);
    // Upward include, Qt header, loop, unknown folder and test header make five; an exact count
    // also catches a fault reported twice.
    ASSERT_EQ(violations.size(), 5u) << text;
    EXPECT_NE(text.find("wholeframe/core/plan.h:3: vlm_wholeframe_core (layer 3) includes "
                        "\"wholeframe/session/session.h\" of vlm_wholeframe_session (layer 5)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("model/record.h:1: vlm_model is Qt-free but includes <QString>"), std::string::npos) << text;
    EXPECT_NE(text.find("include loop between vlm_export vlm_pipeline_global"), std::string::npos) << text;
    EXPECT_NE(text.find("newarea/thing.h: its folder \"newarea\" has no row"), std::string::npos) << text;
    EXPECT_NE(text.find("media/service.cpp:1: includes \"tests/support.h\", which is in no target"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace velmora::layers
