// The reader's seeded sweep over as many seeds as asked: each seed's clip
// (tests/platform_media/clip_sweep.h) read whole, from every start, as a
// key-frame thumbnail at every frame time and as whole ranged reads from
// every key frame and across every later edit, against ffmpeg's own decode.
//   bench_reader_sweep [--seeds N] [--first S] [--jobs J] [--keep DIR] [--list 1] [--without-cues 1]
//                      [--edit-lists 1] [--joined 1]
// Prints every failing seed with what failed (replay it with --first SEED
// --seeds 1; --keep copies its clip into DIR), then the counts of clips,
// starts and thumbnails checked. --list 1 only names each seed's clip.
// --without-cues 1 runs only the seeds whose clip is Matroska, each written
// without cues. --edit-lists 1 runs only the seeds whose clip carries an edit
// list of several edits. --joined 1 runs only the seeds whose clip is
// Matroska, each joined to a second recording as TS clips are (with
// --without-cues 1, both files written without cues).
// Exits 1 when a seed failed.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform_media/clip_sweep.h"

namespace {

struct Options {
    uint32_t seeds = 200;
    uint32_t first = 0;
    unsigned jobs = 4;
    std::filesystem::path keep;
    bool list = false;
    bool withoutCues = false;
    bool editLists = false;
    bool joined = false;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seeds") o.seeds = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (name == "--first") o.first = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (name == "--jobs") o.jobs = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (name == "--keep") o.keep = value;
        else if (name == "--list") o.list = std::strcmp(value, "0") != 0;
        else if (name == "--without-cues") o.withoutCues = std::strcmp(value, "0") != 0;
        else if (name == "--edit-lists") o.editLists = std::strcmp(value, "0") != 0;
        else if (name == "--joined") o.joined = std::strcmp(value, "0") != 0;
        else return false;
    }
    return argc % 2 == 1 && o.jobs > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr << "usage: bench_reader_sweep [--seeds N] [--first S] [--jobs J] [--keep DIR] [--list 1] [--without-cues 1] [--edit-lists 1] [--joined 1]\n";
        return 2;
    }
    const auto clipOf = [&](uint32_t seed) {
        velmora::test::SweepClip clip = velmora::test::sweepClipOf(seed);
        const bool matroska = clip.container == velmora::test::SweepContainer::matroska;
        clip.withoutCues = options.withoutCues && matroska;
        if (options.joined && matroska) {
            clip.joinedFrames = 30 + static_cast<int>(seed % 61);
            // The cover and the cut end are the other kinds'.
            clip.coverFirst = false;
            clip.cutShare.reset();
        }
        return clip;
    };
    const auto skipped = [&](uint32_t seed) {
        const velmora::test::SweepClip clip = clipOf(seed);
        return (options.withoutCues && !clip.withoutCues) || (options.editLists && clip.edits.empty()) ||
               (options.joined && clip.joinedFrames == 0);
    };
    if (options.list) {
        for (uint32_t i = 0; i < options.seeds; ++i)
            if (!skipped(options.first + i)) std::cout << clipOf(options.first + i).describe() << "\n";
        return 0;
    }
    std::vector<velmora::test::SweepResult> results(options.seeds);
    std::atomic<uint32_t> nextSeed{0};
    std::mutex printing;
    auto work = [&] {
        for (uint32_t i = nextSeed++; i < options.seeds; i = nextSeed++) {
            if (skipped(options.first + i)) continue;
            results[i] = velmora::test::runSweepClip(clipOf(options.first + i), options.keep);
            const velmora::test::SweepResult& r = results[i];
            if (r.passed()) continue;
            std::lock_guard lock(printing);
            std::cout << "FAILED " << r.clip << "\n";
            for (const std::string& p : r.problems) std::cout << "    " << p << "\n";
            std::cout.flush();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < options.jobs; ++j) workers.emplace_back(work);
    for (std::thread& t : workers) t.join();

    size_t made = 0, failed = 0, refused = 0, pictures = 0, starts = 0, thumbnails = 0, cutErrors = 0;
    size_t rangedReads = 0, rangedPictures = 0;
    std::string failing;
    for (uint32_t i = 0; i < options.seeds; ++i) {
        if (skipped(options.first + i)) continue;
        const velmora::test::SweepResult& r = results[i];
        made += r.made;
        refused += r.refused;
        pictures += r.ffmpegFrames;
        starts += r.starts;
        thumbnails += r.thumbnails;
        rangedReads += r.rangedReads;
        rangedPictures += r.rangedPictures;
        cutErrors += r.cutErrors;
        if (!r.passed()) {
            ++failed;
            failing += (failing.empty() ? "" : " ") + std::to_string(options.first + i) + (r.made ? "" : "(not made)");
        }
    }
    std::cout << "seeds " << options.first << " to " << options.first + options.seeds - 1 << ": " << made
              << " clips made, " << pictures << " pictures, " << starts << " starts and " << thumbnails
              << " key-frame thumbnails and " << rangedReads << " whole ranged reads (" << rangedPictures
              << " pictures) checked (" << cutErrors << " of them at or past a cut end said so); "
              << refused << " joined clips refused at open; " << failed
              << " seeds failed" << (failing.empty() ? "" : ": " + failing) << "\n";
    return failed == 0 ? 0 : 1;
}
