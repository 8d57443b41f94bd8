/*
 * Gives tests their input files, temporary folders, private mounts and parsed camera paths. A
 * mount run forks: the child enters its own mount namespace, mounts and runs the body, while the
 * parent learns of a setup failure through a pipe and of the body's result through the exit
 * status. Both public mount functions go through that one routine and differ just in the mount's
 * arguments. File and folder helpers report failure by throwing, the mount runs by their returned
 * struct.
 */
#include "tests/support/common/test_support.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::filesystem::path writeTruncatedCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                                         std::size_t bytes) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), std::streamsize(bytes));
    // This also catches a source that could not be opened, as nothing is read then. The check
    // comes before the output is opened, so a short source leaves the target untouched.
    if (in.gcount() != std::streamsize(bytes))
        throw std::runtime_error("fewer bytes than asked for in " + from.string());
    std::ofstream out(to, std::ios::binary);
    out.write(data.data(), std::streamsize(bytes));
    // The flush brings write errors out here; left to the stream's destructor they would go
    // unnoticed.
    if (!out.flush()) throw std::runtime_error("cannot write " + to.string());
    return to;
}

ScratchDir::ScratchDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("vlm-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        // False means the name already exists, so another random number is tried. Only a folder
        // created by this very call is adopted, because the destructor deletes it with its
        // contents.
        if (fs::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // With the error code a failed removal is ignored rather than thrown out of the destructor.
    fs::remove_all(path_, ec);
}

namespace {

// Exit status for a failed setup. It stays unambiguous because the body's result is held to 0 to
// 125.
constexpr int kCannotMount = 126;

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The text goes out in a single write, which the kernel requires for the id map files; a
    // partial write counts as failure.
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// In the child: a mount namespace of its own, as root or else inside a user
// namespace that maps the caller's ids; the reason on failure.
std::string enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) == 0) return {};
    // The ids are read before entering the user namespace, since until the maps are written they
    // would read as the overflow id there.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    // The order matters: without privileges the kernel accepts a gid_map only after setgroups is
    // denied. For a caller with uid 1000 the map reads "0 1000 1", which makes it root inside the
    // namespace.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("no id map in the user namespace: ") + std::strerror(errno);
    return {};
}

}  // namespace

namespace {

BindMountRun runWithMount(const char* source, const fs::path& target, const char* type, unsigned long flags,
                          const std::function<int()>& body) {
    int reasons[2];
    if (::pipe2(reasons, O_CLOEXEC) != 0) return {false, -1, "no pipe"};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(reasons[0]);
        ::close(reasons[1]);
        return {false, -1, "no fork"};
    }
    // The child leaves through _exit on each path, so it never returns into the test runner or
    // runs the parent's exit handlers.
    if (child == 0) {
        ::close(reasons[0]);
        std::string reason = enterPrivateMountNamespace();
        // Private first: the bind mount must not propagate to the namespace
        // this one was copied from.
        if (reason.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            reason = std::string("cannot make the mounts private: ") + std::strerror(errno);
        if (reason.empty() && ::mount(source, target.c_str(), type, flags, nullptr) != 0)
            reason = std::string("mount refused: ") + std::strerror(errno);
        if (!reason.empty()) {
            (void)!::write(reasons[1], reason.data(), reason.size());
            ::_exit(kCannotMount);
        }
        ::close(reasons[1]);
        // This value stands if the body throws. Results outside 0 to 125 also become 125, so a
        // body returning 126 is not mistaken for a refused mount.
        int result = 125;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result < 0 || result > 125 ? 125 : result);
    }
    ::close(reasons[1]);
    std::string reason;
    char buffer[256];
    // Reads until every write end is closed, which is why the parent closes its own first. After a
    // successful mount the child closes its end before the body starts, so the loop ends with an
    // empty reason.
    for (ssize_t n; (n = ::read(reasons[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        reason.append(buffer, size_t(n));
    }
    ::close(reasons[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) return {false, -1, reason};
    // A child killed by a signal did get its mount, so it is reported as mounted with result -1.
    return {true, WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
}

}  // namespace

BindMountRun runWithBindMount(const fs::path& source, const fs::path& target, const std::function<int()>& body) {
    // A bind mount ignores the filesystem type, hence the null. Without MS_REC, mounts below the
    // source are not carried along.
    return runWithMount(source.c_str(), target, nullptr, MS_BIND, body);
}

BindMountRun runWithTmpfsMount(const fs::path& target, const std::function<int()>& body) {
    return runWithMount("tmpfs", target, "tmpfs", 0, body);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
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
        // Drops the carriage return of CRLF files, which would otherwise fail the end-of-line
        // check on the sixth number.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        double v[6] = {};
        const char* p = line.data();
        const char* end = line.data() + line.size();
        for (int i = 0; i < 6; ++i) {
            const auto [next, ec] = std::from_chars(p, end, v[i]);
            // Five numbers must be followed by a comma and the sixth by the end of the line, so
            // "1,2,3,4,5" and "1,2,3,4,5,6,7" both throw. Spaces before a number are refused as
            // well.
            if (ec != std::errc() || (i < 5 && (next == end || *next != ',')) || (i == 5 && next != end))
                throw std::runtime_error("malformed camera path row: " + line);
            p = next + (i < 5 ? 1 : 0);
        }
        // The frame number is parsed as a double like the rest, and the cast drops any fraction.
        rows.push_back({static_cast<int64_t>(v[0]), v[1], v[2], v[3], v[4], v[5]});
    }
    return rows;
}

}  // namespace velmora::test
