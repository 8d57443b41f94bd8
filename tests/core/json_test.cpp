#include "platform/core/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/common/wait_bound.h"

namespace velmora {
enum class 测试模式 { 关闭, 目标 };
template <>
struct EnumRaw<测试模式> {
    static constexpr std::array table{std::pair{测试模式::关闭, std::string_view("disabled")},
                                      std::pair{测试模式::目标, std::string_view("target")}};
};
}  // namespace velmora

using namespace velmora;

TEST(ShortestDouble, FormsAcrossTheFixedAndExponentRanges) {
    struct Case { double v; const char* text; };
    const Case cases[] = {
        {0.0, "0.0"},          {-0.0, "-0.0"},          {1.0, "1.0"},
        {0.1, "0.1"},          {1.0 / 3.0, "0.3333333333333333"},
        {1e-4, "0.0001"},      {9.99e-5, "9.99e-05"},   {2.5, "2.5"},
        {9007199254740992.0, "9007199254740992.0"},     {9007199254740994.0, "9.007199254740994e+15"},
        {-12.0, "-12.0"},      {1e300, "1e+300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortestDouble(c.v), c.text) << c.v;
        if (std::isfinite(c.v)) {
            EXPECT_EQ(parseDouble(shortestDouble(c.v)).value(), c.v);
        }
    }
}

TEST(ShortestDouble, IgnoresTheUserLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(shortestDouble(2.5), "2.5");
        EXPECT_EQ(parseDouble("2.5").value(), 2.5);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_FALSE(parseDouble("2,5"));
    EXPECT_FALSE(parseDouble(""));
}

TEST(JsonFields, OptionalsAreOmittedAndRequiredKeysChecked) {
    Json j = Json::object();
    putField(j, "mode", 测试模式::目标);
    putField(j, "id", *Uuid::parse("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
    putField(j, "gap", std::optional<double>{});
    putField(j, "time", MediaTime(1001, 30000));
    EXPECT_FALSE(j.contains("gap"));
    EXPECT_EQ(j["id"], "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(getField<测试模式>(j, "mode"), 测试模式::目标);
    EXPECT_EQ(getField<MediaTime>(j, "time"), MediaTime(1001, 30000));
    EXPECT_FALSE(getOptionalField<double>(j, "gap"));
    EXPECT_THROW(getField<double>(j, "gap"), JsonDecodeError);

    j["mode"] = "sideways";
    EXPECT_THROW(getField<测试模式>(j, "mode"), JsonDecodeError);
    j["time"]["timescale"] = 0;
    EXPECT_THROW(getField<MediaTime>(j, "time"), JsonDecodeError);
}

TEST(JsonFields, CanonicalTextSortsKeysAndKeeps64BitIntegers) {
    Json j = {{"b", 9007199254740993LL}, {"a", 1}};
    EXPECT_EQ(canonicalJsonText(j), R"({"a":1,"b":9007199254740993})");
}

// Integer fields read whole numbers in their type's range only: fractions,
// exponent forms and values beyond the type fail instead of being truncated
// or converted out of range.
TEST(JsonFields, IntegerFieldsReadOnlyIntegersInRange) {
    const auto decode64 = [](const char* text) { return fromJson<int64_t>(Json::parse(text)); };
    EXPECT_EQ(decode64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(decode64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(fromJson<uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
    EXPECT_EQ(fromJson<int32_t>(Json::parse("-2147483648")), INT32_MIN);
    for (const char* bad : {"1.5", "2.0", "1e3", "1.8e19", "1e20", "1e30", "-1e30", "9223372036854775808",
                            "18446744073709551615", "\"7\"", "true", "null"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decode64(bad), JsonDecodeError);
    }
    EXPECT_THROW(fromJson<int32_t>(Json::parse("2147483648")), JsonDecodeError);
    EXPECT_THROW(fromJson<uint32_t>(Json::parse("-1")), JsonDecodeError);
    EXPECT_THROW(fromJson<long>(Json::parse("1e20")), JsonDecodeError);

    // Inside records, through the shared field readers.
    Json time = toJson(MediaTime(1001, 30000));
    time["value"] = 1.8e19;
    EXPECT_THROW(fromJson<MediaTime>(time), JsonDecodeError);
    time["value"] = 1001.5;
    EXPECT_THROW(fromJson<MediaTime>(time), JsonDecodeError);
}

TEST(JsonFields, BoundedParsingRefusesLongDeepAndMalformedText) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const struct {
        const char* what;
        std::string text;
        bool parses;
    } cases[] = {
        {"a small object", R"({"a":[1,{"b":null}]})", true},
        {"nesting at the bound", nested(8), true},
        {"nesting past the bound", nested(9), false},
        {"siblings each at the bound", "[" + nested(7) + "," + nested(7) + "," + nested(7) + "]", true},
        {"many small objects", R"([{},{"a":[]},{},{"b":{"c":1}}])", true},
        {"objects count as levels too", R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":1}}}}}}}}})", false},
        {"a million unclosed brackets", std::string(1000000, '['), false},
        {"longer than the bound", "[" + std::string(2000000, ' ') + "]", false},
        {"not JSON", "{\"a\":", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.parses) {
            EXPECT_EQ(parseBoundedJson(c.text, 1500000, 8), Json::parse(c.text));
        } else {
            EXPECT_THROW(parseBoundedJson(c.text, 1500000, 8), JsonDecodeError);
        }
    }
}

// Stored settings made of many small objects are read in time that grows with
// their length: 800,000 empty objects (2.4 MB) read in well under a second
// here and in seconds under the sanitizers; a reader whose cost grows with the
// square took about 26 s for 200,000 of them at -O2 and would take minutes for
// these, past a bound that leaves the sanitizers a hundredfold room.
TEST(JsonFields, BoundedParsingOfManySmallObjectsEndsPromptly) {
    constexpr int count = 800000;
    auto text = std::make_shared<std::string>("[");
    text->reserve(3 * count + 1);
    for (int i = 0; i < count; ++i) *text += i ? ",{}" : "{}";
    *text += ']';
    // The read runs on its own thread so that a slow one fails the test
    // instead of holding the suite; the thread keeps what it reads alive.
    auto done = std::make_shared<std::promise<std::size_t>>();
    auto size = done->get_future();
    std::thread([text, done] {
        try {
            done->set_value(parseBoundedJson(*text, text->size(), 4).size());
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    }).detach();
    ASSERT_TRUE(test::readyWithin(size, std::chrono::minutes(2)))
        << "reading " << count << " small objects still runs after two minutes";
    EXPECT_EQ(size.get(), std::size_t(count));
}

TEST(UuidText, UpperCaseAndStrictParsing) {
    const Uuid u = Uuid::generate();
    EXPECT_EQ(Uuid::parse(u.text()), u);
    EXPECT_EQ(u.text().find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(u, Uuid::generate());
    EXPECT_FALSE(Uuid::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f"));
    EXPECT_FALSE(Uuid::parse("0a1b2c3d04e5f-6071-8293-a4b5c6d7e8f9"));
    EXPECT_FALSE(Uuid::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg"));
}
