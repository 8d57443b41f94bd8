#pragma once
// Waiting on the player's main-thread events, and clips made for its tests.

#include <filesystem>
#include <functional>
#include <string>

#include "event_loop_wait.h"

namespace velmora::player_test {

std::filesystem::path dataFile(const std::string& name);

using test_support::runUntil;

// A generated clip, made once per build tree: `seconds`
// of a moving test pattern at `fps`, `width` x `height`, H.264 with a key
// frame every `gopSeconds`, with a stereo AAC tone when `audio`.
std::filesystem::path generatedClip(int width, int height, int fps, double seconds, double gopSeconds, bool audio);

}  // namespace velmora::player_test
