#pragma once
// Failures of the whole-frame analysis backend and of the adapter over it.

#include <exception>
#include <string>

namespace velmora {

class 全局稳定流水线分析后端错误 : public std::exception {
public:
    enum class 情形 { 分析失败, 快照身份不匹配, 分析结果无效 };

    // Carries the failure's own text, shown as is.
    static 全局稳定流水线分析后端错误 分析失败(std::string 文本) { return {情形::分析失败, std::move(文本)}; }
    static 全局稳定流水线分析后端错误 快照身份不匹配() { return {情形::快照身份不匹配, "Global 分析快照身份不匹配"}; }
    static 全局稳定流水线分析后端错误 分析结果无效() { return {情形::分析结果无效, "Global 分析没有发布有效 Render Plan"}; }

    情形 kind() const { return 情形_; }
    const std::string& 错误描述() const { return 描述_; }
    const char* what() const noexcept override { return 描述_.c_str(); }

    friend bool operator==(const 全局稳定流水线分析后端错误& a, const 全局稳定流水线分析后端错误& b) {
        return a.情形_ == b.情形_ && a.描述_ == b.描述_;
    }

private:
    全局稳定流水线分析后端错误(情形 k, std::string 描述) : 情形_(k), 描述_(std::move(描述)) {}

    情形 情形_;
    std::string 描述_;
};

}  // namespace velmora
