/*
 * Gives the tests paths to their clips. dataFile only joins a name to the compiled-in data
 * directory, while generatedClip runs the ffmpeg command line the first time a set of parameters
 * is asked for and returns the stored file afterwards.
 */
#include "player_test_support.h"

#include <cstdlib>
#include <stdexcept>

#include <QCoreApplication>

namespace velmora::player_test {

std::filesystem::path dataFile(const std::string& name) { return std::filesystem::path(VELMORA_TEST_DATA_DIR) / name; }

std::filesystem::path generatedClip(int width, int height, int fps, double seconds, double gopSeconds, bool audio) {
    // Kept in the build tree and shared by the test processes: each clip is
    // made once and moved into place whole.
    const std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "player_test_clips";
    std::filesystem::create_directories(dir);
    // The name is the whole cache key: 64x48 at 30 fps for 2.5 seconds with 0.5 second groups and
    // no audio is 64x48_30_2500_500.mp4. Changing the encoder arguments below leaves the name
    // alone, so clips already made remain in use until deleted.
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(fps) + "_" +
                             std::to_string(int(seconds * 1000)) + "_" + std::to_string(int(gopSeconds * 1000)) +
                             (audio ? "_a" : "") + ".mp4";
    const std::filesystem::path path = dir / name;
    if (std::filesystem::exists(path)) return path;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                          ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds);
    if (audio) command += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds);
    // The key frame distance is given in frames: 0.5 seconds at 30 fps is 15.
    command += " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " + std::to_string(int(gopSeconds * fps));
    if (audio) command += " -c:a aac -ac 2";
    // The process id keeps two processes making the same clip from writing into one file.
    const std::string scratch = path.string() + "." + std::to_string(QCoreApplication::applicationPid()) + ".mp4";
    command += " '" + scratch + "' && mv '" + scratch + "' '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the test clip");
    return path;
}

}  // namespace velmora::player_test
