// Time to read settings text made of many small objects ("[{},{},...]")
// against a flat list of the same length, through the bounded reader that
// every stored setting goes through. Linear reading keeps the two within a
// small factor at every size; the figures are medians of several reads.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/json.h"

namespace {

std::string listOf(const char* element, int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        text += element;
    }
    return text + "]";
}

double medianMs(const std::string& text, int repeats) {
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const velmora::Json j = velmora::parseBoundedJson(text, 1500000, 16);
        const auto end = std::chrono::steady_clock::now();
        if (j.size() == 0 && text.size() > 2) std::abort();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("%10s %10s %14s %14s\n", "elements", "bytes", "objects ms", "numbers ms");
    for (const int n : {2000, 5000, 10000, 21000, 200000}) {
        const std::string objects = listOf("{}", n);
        const std::string numbers = listOf("0", n);
        std::printf("%10d %10zu %14.2f %14.2f\n", n, objects.size(), medianMs(objects, repeats), medianMs(numbers, repeats));
        std::fflush(stdout);
    }
}
