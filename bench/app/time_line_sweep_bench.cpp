// The time-line sweep over as many seeds as asked: each seed's clip
// (tests/platform_media/time_line_clip.h) carried from the file through the
// application state to the export (tests/app_state/time_line_sweep.h).
//   bench_time_line_sweep [--seeds N] [--first S] [--keep DIR]
// Seeds run one after another on the main thread (the application state
// lives there); run several processes over separate seed ranges for more.
// Prints every failing seed with what failed (replay it with --first SEED
// --seeds 1; --keep copies its clip into DIR), then the totals. Exits 1 when
// a seed failed.

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/app_state/time_line_sweep.h"

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    uint32_t seeds = 40, first = 0;
    std::filesystem::path keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--seeds") seeds = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (name == "--first") first = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (name == "--keep") keep = argv[i + 1];
        else {
            std::cerr << "usage: bench_time_line_sweep [--seeds N] [--first S] [--keep DIR]\n";
            return 2;
        }
    }
    size_t made = 0, failed = 0, frames = 0, seeks = 0, wrong = 0, firstMissed = 0, lastMissed = 0, exports = 0,
           exportWrong = 0;
    std::string failing;
    for (uint32_t s = first; s < first + seeds; ++s) {
        const auto r = velmora::test::runTimeLineSweepSeed(s, keep);
        made += r.made;
        frames += r.frames;
        seeks += r.seeks;
        wrong += r.wrongSeeks;
        firstMissed += r.made && !r.firstReachable;
        lastMissed += r.made && !r.lastReachable;
        exports += r.made;
        exportWrong += r.made && !(r.exported && r.exportedFrames == r.markedFrames && r.exportTimesMatch);
        if (r.passed()) {
            std::cout << "ok     " << r.clip << "\n";
            continue;
        }
        ++failed;
        failing += " " + std::to_string(s);
        std::cout << "FAILED " << r.clip << "\n";
        for (const std::string& p : r.problems) std::cout << "    " << p << "\n";
        std::cout.flush();
    }
    std::cout << "seeds " << first << ".." << first + seeds - 1 << ": " << made << " clips made, " << failed
              << " failed; " << frames << " frames, " << wrong << " of " << seeks << " seeks wrong; first picture missed "
              << firstMissed << ", last " << lastMissed << "; " << exportWrong << " of " << exports
              << " range exports wrong" << (failing.empty() ? "" : "; failing:" + failing) << "\n";
    return failed ? 1 : 0;
}
