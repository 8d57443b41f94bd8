#include "tests/support/common/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

namespace velmora::test {

namespace fs = std::filesystem;

fs::path dataDir() { return fs::path(VELMORA_TEST_DATA_DIR); }
fs::path dataFile(const std::string& name) { return dataDir() / name; }

ScratchDir::ScratchDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("vlm-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

double CameraPathRow::radians() const { return rotationDegrees * std::numbers::pi / 180.0; }

std::vector<CameraPathRow> readCameraPath(const fs::path& csv) {
    std::ifstream in(csv);
    if (!in) throw std::runtime_error("cannot read the camera path " + csv.filename().string());
    std::string line;
    std::getline(in, line);  // header
    std::vector<CameraPathRow> rows;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        double v[6] = {};
        const char* p = line.data();
        const char* end = line.data() + line.size();
        for (int i = 0; i < 6; ++i) {
            const auto [next, ec] = std::from_chars(p, end, v[i]);
            if (ec != std::errc() || (i < 5 && (next == end || *next != ',')) || (i == 5 && next != end))
                throw std::runtime_error("malformed camera path row: " + line);
            p = next + (i < 5 ? 1 : 0);
        }
        rows.push_back({static_cast<int64_t>(v[0]), v[1], v[2], v[3], v[4], v[5]});
    }
    return rows;
}

}  // namespace velmora::test
