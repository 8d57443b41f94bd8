#include "export/导出配置.h"

#include "platform/file_stamp.h"

namespace velmora {

namespace {

std::filesystem::path 文件URL路径(const std::string& text) {
    auto path = pathForFileUrl(text);
    if (!path) throw JsonDecodeError("保存URL: not a file URL");
    return std::move(*path);
}

}  // namespace

导出配置::导出配置(const 导出产品设置& 设置, std::filesystem::path url, 稳定配置快照 快照)
    : 导出产品设置(设置),
      保存URL(std::move(url)),
      稳定配置(std::move(快照)) {}

std::string 导出配置JSON文本(const 导出配置& 配置) {
    // Field order as declared; the product part is written by its own codec.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(导出产品设置JSON文本(配置.产品设置()));
    if (配置.保存URL) j["保存URL"] = fileUrlForPath(*配置.保存URL);
    // The snapshot's own codec; its keys come out sorted, which readers accept.
    j["稳定配置"] = nlohmann::ordered_json::parse(toJson(配置.稳定配置).dump());
    return j.dump();
}

导出配置 导出配置从JSON文本(std::string_view 文本) {
    Json j = Json::parse(文本.begin(), 文本.end(), nullptr, false);
    if (j.is_discarded()) throw JsonDecodeError("the text is not JSON");
    return fromJson<导出配置>(j);
}

Json JsonCodec<导出配置>::encode(const 导出配置& v) {
    Json j = toJson(v.产品设置());
    if (v.保存URL) j["保存URL"] = fileUrlForPath(*v.保存URL);
    j["稳定配置"] = toJson(v.稳定配置);
    return j;
}

导出配置 JsonCodec<导出配置>::decode(const Json& j) {
    导出配置 v;
    static_cast<导出产品设置&>(v) = fromJson<导出产品设置>(j);
    if (auto url = getOptionalField<std::string>(j, "保存URL")) v.保存URL = 文件URL路径(*url);
    v.稳定配置 = getField<稳定配置快照>(j, "稳定配置");
    return v;
}

}  // namespace velmora
