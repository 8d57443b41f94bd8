#pragma once
// What every test target shares: the shared clips' folder, a scratch folder,
// and the reader of the clips' ground-truth camera paths. Standard C++ only,
// so the Qt-free and sanitizer builds use it too.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

// The shared test clips (VELMORA_TEST_DATA_DIR) and one file in it.
std::filesystem::path dataDir();
std::filesystem::path dataFile(const std::string& name);

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

// Runs `body` in a child process that has a mount namespace of its own, in
// which the folder `source` is bind-mounted onto the folder `target`. The
// mount exists only there and ends with the child, however the child ends,
// so a test can never leave it behind. `mounted` false (with the reason)
// where this machine permits no such mount, neither as root nor in a user
// namespace; else `result` is what `body` returned (0 to 125), or -1 when
// the child did not end normally.
// The first `bytes` of `from`, written to `to`: a copy cut off mid-way whose
// header still promises the whole clip. Returns `to`; throws
// std::runtime_error when `from` holds fewer bytes or `to` cannot be written.
std::filesystem::path writeTruncatedCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                                         std::size_t bytes);

struct BindMountRun {
    bool mounted = false;
    int result = -1;
    std::string reason;
};
BindMountRun runWithBindMount(const std::filesystem::path& source, const std::filesystem::path& target,
                              const std::function<int()>& body);
// The same with a fresh, empty tmpfs mounted at `target`.
BindMountRun runWithTmpfsMount(const std::filesystem::path& target, const std::function<int()>& body);

// One row of a shaky clip's known camera path (shaky_box_path.csv,
// shaky_walkway_path.csv): the window centre's offset from the source centre
// in source pixels, its counter-clockwise rotation, and the slow pan alone.
struct CameraPathRow {
    int64_t frame = 0;
    double dx = 0;
    double dy = 0;
    double rotationDegrees = 0;
    double panX = 0;
    double panY = 0;

    double radians() const;
};

// Every row of a camera-path file, in file order. Throws std::runtime_error
// when the file cannot be read or a row is not six numbers.
std::vector<CameraPathRow> readCameraPath(const std::filesystem::path& csv);

}  // namespace velmora::test
