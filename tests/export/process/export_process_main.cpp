// An export in a process of its own, for the tests that end it from outside
// or from within and then check what it left behind.
//
//   export_process JOURNALS --start-only
//       starts the scratch-file clean-up the way the application does, and exits.
//   export_process JOURNALS SOURCE TARGET wait|exit|abort
//       starts the clean-up, exports SOURCE to TARGET (identity tracking) and,
//       once the first frame is written, prints "exporting <scratch file>";
//       then waits for standard input to close, exits with status 3, or aborts.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "export/Stage62正式导出引擎.h"
#include "export_test_support.h"
#include "platform/core/scratch_file.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

fs::path scratchBeside(const fs::path& target) {
    const std::string prefix = "." + target.stem().string() + ".export-";
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path();
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    startScratchCleanup(argv[1]);
    if (std::string(argv[2]) == "--start-only") return 0;
    if (argc != 5) return 2;
    const fs::path source = argv[2], target = argv[3];
    const std::string action = argv[4];

    const Uuid material = Uuid::generate();
    const Uuid segment = Uuid::generate();
    bool announced = false;
    Stage62正式导出引擎 engine([&](const 导出进度& progress) {
        if (announced || progress.阶段 != 导出任务状态::渲染中 || progress.已处理帧数 < 1) return;
        announced = true;
        std::cout << "exporting " << scratchBeside(target).string() << std::endl;
        if (action == "exit") std::exit(3);
        if (action == "abort") std::abort();
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    });
    try {
        auto p = test::targetJob(source, target,
                                 {test::staticTracking(test::frameSeconds(source), segment, material)}, material);
        engine.导出(导出任务(p));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
