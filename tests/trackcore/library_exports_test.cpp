/*
 * Looks at the built library from outside: which symbols nm lists as defined in its dynamic table,
 * and what the availability and version calls return. The listing test needs a shell with nm, and
 * gets the library's path from the macro VELMORA_TRACK_LIBRARY.
 */
#include "trackcore/velmoratrack.h"

#include <gtest/gtest.h>
#include <opencv2/core/version.hpp>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

TEST(LibraryExports, TheSharedLibraryExportsExactlyTheSixEntries) {
    const std::string command = std::string("nm -D --defined-only '") + VELMORA_TRACK_LIBRARY + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) listing += buffer;
    // release() gives up ownership so that the pipe is closed once, here, where nm's exit status
    // can be read.
    ASSERT_EQ(pclose(pipe.release()), 0) << listing;

    // Each line is "address type name".
    std::set<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name);
    }
    const std::set<std::string> expected{
        "vlm_opencv_backend_available",       "vlm_opencv_backend_version",  "vlm_opencv_prepare_gray_from_bgra",
        "vlm_opencv_prepare_gray_roi_from_bgra", "vlm_opencv_detect_features", "vlm_opencv_track_points",
    };
    // Set equality fails for an extra symbol as well as for a missing one.
    EXPECT_EQ(names, expected) << listing;
}

TEST(LibraryExports, ReportsAvailabilityAndTheOpenCVVersionItWasBuiltWith) {
    EXPECT_EQ(vlm_opencv_backend_available(), 1);
    const char* version = vlm_opencv_backend_version();
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, CV_VERSION);
    EXPECT_EQ(vlm_opencv_backend_version(), version) << "the text must be a constant, not rebuilt per call";
}
