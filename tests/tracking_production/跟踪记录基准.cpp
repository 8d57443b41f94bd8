/*
 * Turns a tracking result into comma-separated text lines and compares them with those kept in a
 * fixture file. The result goes through its JSON form, and each frame becomes one line of 18
 * columns: ten fields, then x and y of four corners. The same comparison runs when the fixture is
 * being rewritten, but then against the lines just written.
 */
#include "跟踪记录基准.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::testing {

namespace {

std::string 数值(const nlohmann::json& v) {
    if (v.is_null()) return "-";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    char text[40];
    // 17 significant digits bring any finite double back exactly; 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", v.get<double>());
    return text;
}

}  // namespace

std::vector<std::string> 记录行(const 跟踪结果& 结果) {
    // The order here fixes the columns; it must stay in step with the header written in 基准记录 and
    // with the fixtures already kept.
    static const char* const 字段[] = {"当前时间", "方向来源", "帧状态",   "质量状态",   "是否丢失",
                                     "跟踪置信度", "跟踪质量", "应用尺度", "特征点数量", "内点数量"};
    static const char* const 角点[] = {"左上", "右上", "右下", "左下"};
    std::vector<std::string> lines;
    const auto json = toJson(结果);
    for (const auto& f : json.at("帧结果数组")) {
        std::string line;
        // A missing field reads as null and prints "-", so later columns don't shift.
        for (const char* k : 字段) line += 数值(f.value(k, nlohmann::json())) + ",";
        const auto quad = f.value("目标四边形", nlohmann::json());
        for (const char* k : 角点) {
            // A frame without a quad gets eight dashes, while a quad that lacks a corner makes
            // at() throw.
            const auto p = quad.is_object() ? quad.at(k) : nlohmann::json::object();
            line += 数值(p.value("x", nlohmann::json())) + "," + 数值(p.value("y", nlohmann::json())) + ",";
        }
        line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> 基准记录(const std::filesystem::path& file, const std::vector<std::string>& now) {
    // Only the exact value "1" rewrites the file; any other value compares as usual.
    if (const char* write = std::getenv("VELMORA_WRITE_RECORDS"); write && std::string(write) == "1") {
        std::ofstream out(file);
        out << "# time,direction,state,quality state,lost,confidence,quality,applied scale,points,inliers,"
               "top-left x,y,top-right x,y,bottom-right x,y,bottom-left x,y\n";
        for (const auto& l : now) out << l << "\n";
        return now;
    }
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') lines.push_back(l);
    return lines;
}

void 期望记录不变(const 跟踪结果& 结果, const std::string& fixture) {
    const auto now = 记录行(结果);
    const auto kept = 基准记录(夹具文件(fixture), now);
    // The sizes must match before the loop, which indexes both lists with the same i. A failed
    // ASSERT leaves this function only, and the calling test goes on.
    ASSERT_EQ(now.size(), kept.size()) << fixture;
    for (size_t i = 0; i < now.size(); ++i) ASSERT_EQ(now[i], kept[i]) << fixture << " frame " << i;
}

std::filesystem::path 夹具文件(const std::string& name) {
    return std::filesystem::path(VELMORA_TRACKING_FIXTURES) / name;
}

}  // namespace velmora::testing
