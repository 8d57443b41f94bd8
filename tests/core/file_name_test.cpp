// Names fitted to the file system's limit: the stem gives up its end on a
// character boundary, what follows it stays whole, and every fitted name
// can really be created.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "platform/core/file_name.h"
#include "tests/support/common/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Whether `text` is whole UTF-8: no character cut at either end.
bool wholeUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

void expectFitted(const std::string& stem, const std::string& tail, const std::string& name) {
    EXPECT_LE(name.size(), kMaxFileNameBytes);
    ASSERT_GE(name.size(), tail.size());
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << "the tail stays whole";
    const std::string kept = name.substr(0, name.size() - tail.size());
    EXPECT_EQ(stem.substr(0, kept.size()), kept) << "the stem is only shortened";
    EXPECT_TRUE(wholeUtf8(kept));
    if (stem.size() + tail.size() <= kMaxFileNameBytes) {
        EXPECT_EQ(name, stem + tail) << "a name that fits is left as it is";
    } else {
        // As long as it may be: the next character would not fit.
        size_t next = kept.size() + 1;
        while (next < stem.size() && (static_cast<unsigned char>(stem[next]) & 0xC0) == 0x80) ++next;
        EXPECT_GT(next + tail.size(), kMaxFileNameBytes);
    }
}

TEST(FileName, ALongStemGivesUpItsEndOnACharacterBoundaryAndTheTailStays) {
    const struct {
        const char* what;
        std::string stem;
        std::string tail;
    } cases[] = {
        {"short", "clip", "_稳定.mp4"},
        {"exactly at the limit", std::string(248, 'a'), "_稳定.mp4"},
        {"one byte over", std::string(249, 'a'), "_稳定.mp4"},
        {"three-byte characters cut inside one", repeat("长", 83), "_稳定_2.mp4"},
        {"four-byte characters", repeat("🎬", 70), "_稳定_10000.mov"},
        {"mixed widths", repeat("aé长🎬", 40), "_7.mp4"},
        {"a stem as long as a name may be", std::string(255, 'b'), ".mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectFitted(c.stem, c.tail, fittedFileName(c.stem, c.tail));
    }
    EXPECT_EQ(numberedFileName(std::string(255, 'c'), 2, ".mp4"), std::string(249, 'c') + "_2.mp4");
    EXPECT_EQ(fittedPath("/m/" + std::string(300, 'd') + ".mov"), fs::path("/m/" + std::string(251, 'd') + ".mov"));
    EXPECT_EQ(fittedPath("/m/clip.mov"), fs::path("/m/clip.mov"));
    EXPECT_LE(fittedFileName("x", std::string(300, 'e')).size(), kMaxFileNameBytes) << "even a tail too long";
}

// Seeded stems of every length and width, each fitted name created on disk.
TEST(FileName, EveryFittedNameOfASeededSweepCanBeCreated) {
    test::ScratchDir dir;
    const char* pieces[] = {"a", "Z", "é", "长", "🎬", " ", "."};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::string stem;
        const size_t length = 1 + random() % 140;
        for (size_t i = 0; i < length; ++i) stem += pieces[random() % std::size(pieces)];
        const uint64_t number = random() % 3 == 0 ? 1 : 2 + random() % 100000;
        const std::string extension = random() % 2 ? ".mp4" : ".mov";
        const std::string name = number == 1 ? fittedFileName(stem, "_稳定" + extension)
                                              : numberedFileName(stem + "_稳定", number, extension);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_LE(name.size(), kMaxFileNameBytes);
        EXPECT_TRUE(wholeUtf8(name));
        std::ofstream out(dir / name);
        EXPECT_TRUE(out.good()) << name;
        out.close();
        fs::remove(dir / name);
    }
}

// A fitted name keeps a stem and its extension wherever the name's dots
// fall: an early last dot ("Trip." and 300 letters) gives no hidden name
// made of the letters alone. Seeded names of dots and letters in every
// arrangement, with and without the export's extension.
TEST(FileName, AFittedNameKeepsItsStemAndItsExtensionWhereverItsDotsFall) {
    const fs::path trip = fittedPath("/m/Trip." + std::string(300, 'x'));
    EXPECT_EQ(trip, fs::path("/m/Trip." + std::string(250, 'x')));
    EXPECT_EQ(fittedPath("/m/Trip." + std::string(300, 'x') + ".mp4"),
              fs::path("/m/Trip." + std::string(246, 'x') + ".mp4"));
    EXPECT_EQ(numberedFileName("Trip", 2, "." + std::string(300, 'x')).substr(0, 6), "Trip_2");
    EXPECT_EQ(fittedFileName("长", std::string(254, 'e')), "长" + std::string(252, 'e'));
    const char* pieces[] = {"a", "长", "🎬", ".", "..", " "};
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        // A start of dots and letters, then a last dot anywhere from early
        // to late, then letters without a dot.
        std::string name = random() % 2 ? "Trip" : "长途";
        const size_t head = random() % 60, run = random() % 320;
        for (size_t i = 0; i < head; ++i) name += pieces[random() % std::size(pieces)];
        name += '.';
        for (size_t i = 0; i < run; ++i) name += pieces[random() % 3];
        const std::string extension = random() % 2 ? ".mp4" : "";
        name += extension;
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + name);
        const std::string fitted = fittedPath("/m/" + name).filename().string();
        ASSERT_LE(fitted.size(), kMaxFileNameBytes);
        EXPECT_TRUE(wholeUtf8(fitted));
        EXPECT_EQ(fitted.substr(0, 4), name.substr(0, 4)) << "the stem's beginning stays";
        if (!extension.empty()) {
            EXPECT_TRUE(fitted.ends_with(extension)) << "the extension stays";
        }
        if (name.size() <= kMaxFileNameBytes) {
            EXPECT_EQ(fitted, name);
        }
        for (uint64_t n : {2ULL, 10000ULL}) {
            const fs::path p(fitted);
            const std::string numbered = numberedFileName(p.stem().string(), n, p.extension().string());
            ASSERT_LE(numbered.size(), kMaxFileNameBytes);
            EXPECT_EQ(numbered.substr(0, 1), name.substr(0, 1)) << "a numbered name keeps a stem too";
        }
    }
}

}  // namespace
}  // namespace velmora
