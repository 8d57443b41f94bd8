#ifndef VELMORA_TESTS_TRACKCORE_TRACKCORE_FIXTURES_H
#define VELMORA_TESTS_TRACKCORE_TRACKCORE_FIXTURES_H

#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace trackcore_test {

// A smooth, richly textured gray picture defined everywhere in the plane, so that
// a copy moved by any sub-pixel amount can be sampled exactly: value at (x - dx, y - dy).
inline double textureValue(double x, double y) {
    struct Wave { double fx, fy, phase, amplitude; };
    static const Wave waves[] = {
        {0.071, 0.023, 0.3, 34}, {-0.031, 0.083, 1.7, 30}, {0.117, -0.061, 2.9, 22},
        {0.043, 0.137, 4.1, 18}, {-0.152, 0.047, 5.3, 14}, {0.019, -0.029, 0.9, 26},
    };
    constexpr double kTwoPi = 6.283185307179586;
    double v = 128;
    for (const Wave& w : waves) v += w.amplitude * std::sin(kTwoPi * (w.fx * x + w.fy * y) + w.phase);
    return v;
}

inline cv::Mat texturedGray(int width, int height, double dx = 0, double dy = 0) {
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(textureValue(x - dx, y - dy));
        }
    }
    return image;
}

// A BGRA frame with distinct channels and a row stride wider than the pixels,
// as video frames usually come.
struct BgraFrame {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<uint8_t> bytes;

    const uint8_t* data() const { return bytes.data(); }
    cv::Mat mat() const {
        return cv::Mat(height, width, CV_8UC4, const_cast<uint8_t*>(bytes.data()), static_cast<size_t>(bytesPerRow));
    }
};

inline BgraFrame texturedBgra(int width, int height, int paddingBytes = 20) {
    BgraFrame frame{width, height, 4 * width + paddingBytes, {}};
    frame.bytes.assign(static_cast<size_t>(frame.bytesPerRow) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame.bytes.data() + static_cast<size_t>(y) * frame.bytesPerRow;
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = cv::saturate_cast<uint8_t>(textureValue(x, y));
            row[4 * x + 1] = cv::saturate_cast<uint8_t>(textureValue(y * 0.7 + 11, x * 1.3));
            row[4 * x + 2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

// Makes every cv::Mat allocation after the first `allowed` ones fail while it is
// installed, so that a test can break OpenCV at each of its allocation points in turn.
class FailingMatAllocator : public cv::MatAllocator {
public:
    explicit FailingMatAllocator(int allowed) : remaining_(allowed), previous_(cv::Mat::getDefaultAllocator()) {
        cv::Mat::setDefaultAllocator(this);
    }
    ~FailingMatAllocator() override { cv::Mat::setDefaultAllocator(previous_); }
    FailingMatAllocator(const FailingMatAllocator&) = delete;
    FailingMatAllocator& operator=(const FailingMatAllocator&) = delete;

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        if (remaining_.fetch_sub(1) <= 0) {
            failed_ = true;
            throw std::bad_alloc();
        }
        return previous_->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return previous_->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { previous_->deallocate(data); }

    bool failed() const { return failed_; }

private:
    mutable std::atomic<int> remaining_;
    mutable std::atomic<bool> failed_{false};
    cv::MatAllocator* previous_;
};

// Runs `run` once with each of its OpenCV allocations failing in turn (the first,
// then the second, ...) until a run gets all the memory it asks for. After each run,
// `check(result, hitFailure)` inspects the outcome. Returns the number of runs that
// hit a failure, or -1 when the runs never got through.
template <class Run, class Check>
int failEachAllocationInTurn(Run run, Check check) {
    for (int allowed = 0; allowed < 200; ++allowed) {
        int result = 0;
        bool hitFailure = false;
        {
            FailingMatAllocator allocator(allowed);
            result = run();
            hitFailure = allocator.failed();
        }
        check(result, hitFailure);
        if (!hitFailure) return allowed;
    }
    return -1;
}

}  // namespace trackcore_test

#endif
