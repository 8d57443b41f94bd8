// The seeded sweep of exports whose source is cut short while it is read
// (tests/export/export_early_end_sweep.h), over as many seeds as asked:
//   bench_export_early_end [--seeds N] [--first S]
// Prints every failing seed with what failed (replay it with --first SEED
// --seeds 1), then the counts of exports cut and left whole. Exits 1 when a
// seed failed.

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/scratch_cleanup.h"
#include "tests/export/export_early_end_sweep.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The application's clean-up, as every tool that exports starts it.
    velmora::startApplicationScratchCleanup();
    uint32_t seeds = 60, first = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--seeds") seeds = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (name == "--first") first = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else {
            std::cerr << "usage: bench_export_early_end [--seeds N] [--first S]\n";
            return 2;
        }
    }
    size_t cut = 0, whole = 0, failed = 0;
    std::string failing;
    for (uint32_t seed = first; seed < first + seeds; ++seed) {
        const velmora::test::EarlyEndResult r = velmora::test::runEarlyEndCase(velmora::test::earlyEndCaseOf(seed));
        (r.cut ? cut : whole) += 1;
        if (r.passed()) continue;
        ++failed;
        failing += (failing.empty() ? "" : " ") + std::to_string(seed);
        std::cout << "FAILED " << r.name << "\n";
        for (const std::string& p : r.problems) std::cout << "    " << p << "\n";
        std::cout.flush();
    }
    std::cout << "seeds " << first << " to " << first + seeds - 1 << ": " << cut << " exports of a source cut short, "
              << whole << " of a whole source; " << failed << " seeds failed" << (failing.empty() ? "" : ": " + failing)
              << "\n";
    return failed == 0 ? 0 : 1;
}
