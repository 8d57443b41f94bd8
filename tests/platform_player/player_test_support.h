#pragma once
// Waiting on the player's main-thread events, and clips made for its tests.

#include <filesystem>
#include <functional>
#include <string>

namespace velmora::player_test {

std::filesystem::path dataFile(const std::string& name);

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns done().
bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000);

// A generated clip, made once per build tree: `seconds`
// of a moving test pattern at `fps`, `width` x `height`, H.264 with a key
// frame every `gopSeconds`, with a stereo AAC tone when `audio`.
std::filesystem::path generatedClip(int width, int height, int fps, double seconds, double gopSeconds, bool audio);

}  // namespace velmora::player_test
