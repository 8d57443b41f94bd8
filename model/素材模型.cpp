/*
 * Builds a material from a file path, judges and resets its stabilization settings, and converts
 * it to and from JSON. The public constructor derives the names and stamps both dates, while
 * decoding starts from the private default constructor and fills every field from the record.
 * 重置稳定设置 and 添加跟踪片段 stamp 更新时间 themselves; the two queries change nothing. A new stored field
 * needs a line in both encode and decode, and in the reset if it is a stabilization setting.
 */
#include "model/素材模型.h"

#include "platform/core/json.h"

namespace velmora {

namespace {
// A root such as "/" is its own parent, so it returns its own empty name.
std::filesystem::path lastComponent(const std::filesystem::path& p) {
    // "/a/b/" names b, as a URL's last path component does.
    if (p.has_filename() || !p.has_parent_path() || p.parent_path() == p) return p.filename();
    // For "/a/b/" the file name is empty and the parent path is "/a/b", whose last component is
    // "b".
    return p.parent_path().filename();
}
}  // namespace

素材模型::素材模型(std::filesystem::path url, std::optional<std::string> name, std::optional<std::string> display)
    : 文件URL(std::move(url)) {
    // Read from the member, because url has already been moved into it.
    const auto last = lastComponent(文件URL);
    文件名 = name ? std::move(*name) : last.string();
    // stem removes only the last extension: "a.b.mp4" is shown as "a.b".
    显示名称 = display ? std::move(*display) : last.stem().string();
    创建时间 = 当前日期();
    // Copied, not read from the clock again, so a new material has two equal stamps.
    更新时间 = 创建时间;
}

bool 素材模型::含稳定设置() const {
    return !跟踪片段数组.empty() || 待绑定目标初始化.has_value() || 当前任务状态 != 任务状态::notConfigured ||
           稳定模式 != 稳定模式默认值 || 目标稳定子模式 != 目标稳定子模式默认值;
}

bool 素材模型::所有片段目标有效() const {
    // Without the test for an empty list the loop below would find nothing wrong and return true.
    if (稳定模式 != velmora::稳定模式::target || 跟踪片段数组.empty()) return false;
    for (const auto& s : 跟踪片段数组)
        if (!s.目标初始化有效()) return false;
    return true;
}

bool 素材模型::重置稳定设置() {
    // Wider than 含稳定设置: framing, preview choices and export bindings count here too. Every field
    // reset below must be tested here, or a change to that field alone would make the reset return
    // early and keep it.
    const bool atDefaults = 稳定模式 == 稳定模式默认值 && 目标稳定子模式 == 目标稳定子模式默认值 &&
                            当前任务状态 == 任务状态::notConfigured && 跟踪片段数组.empty() &&
                            !待绑定目标初始化 && !正式单段导出目标 && !正式多段导出目标 &&
                            稳定构图偏移 == 目标稳定构图偏移::默认 && !预览显示偏好 && !整画面预览显示偏好 &&
                            !稳定预览配置;
    if (atDefaults) return false;
    稳定模式 = 稳定模式默认值;
    目标稳定子模式 = 目标稳定子模式默认值;
    当前任务状态 = 任务状态::notConfigured;
    跟踪片段数组.clear();
    待绑定目标初始化.reset();
    正式单段导出目标.reset();
    正式多段导出目标.reset();
    稳定构图偏移 = 目标稳定构图偏移::默认;
    预览显示偏好.reset();
    整画面预览显示偏好.reset();
    稳定预览配置.reset();
    更新时间 = 当前日期();
    return true;
}

void 素材模型::添加跟踪片段(跟踪片段模型 片段) {
    跟踪片段数组.push_back(std::move(片段));
    更新时间 = 当前日期();
}

Json JsonCodec<素材模型>::encode(const 素材模型& m) {
    Json j = Json::object();
    putField(j, "id", m.id);
    putField(j, "文件URL", m.文件URL);
    putField(j, "文件名", m.文件名);
    putField(j, "显示名称", m.显示名称);
    putField(j, "时长", m.时长);
    putField(j, "起始时间", m.起始时间);
    putField(j, "宽度", m.宽度);
    putField(j, "高度", m.高度);
    putField(j, "帧率", m.帧率);
    putField(j, "编码格式", m.编码格式);
    putField(j, "平均码率", m.平均码率);
    putField(j, "文件大小", m.文件大小);
    putField(j, "缩略图状态", m.缩略图状态);
    putField(j, "稳定模式", m.稳定模式);
    putField(j, "目标稳定子模式", m.目标稳定子模式);
    putField(j, "当前任务状态", m.当前任务状态);
    putField(j, "创建时间", m.创建时间);
    putField(j, "更新时间", m.更新时间);
    j["跟踪片段数组"] = encodeArray(m.跟踪片段数组);
    putField(j, "待绑定目标初始化", m.待绑定目标初始化);
    putField(j, "正式单段导出目标", m.正式单段导出目标);
    putField(j, "正式多段导出目标", m.正式多段导出目标);
    putField(j, "稳定构图偏移", m.稳定构图偏移);
    putField(j, "预览显示偏好", m.预览显示偏好);
    putField(j, "整画面预览显示偏好", m.整画面预览显示偏好);
    putField(j, "稳定预览配置", m.稳定预览配置);
    return j;
}

素材模型 JsonCodec<素材模型>::decode(const Json& j) {
    // This constructor still generates a fresh id, which the next line replaces with the stored
    // one.
    素材模型 m;
    m.id = getField<Uuid>(j, "id");
    m.文件URL = getField<std::filesystem::path>(j, "文件URL");
    m.文件名 = getField<std::string>(j, "文件名");
    m.显示名称 = getField<std::string>(j, "显示名称");
    m.时长 = getOptionalField<double>(j, "时长");
    m.起始时间 = getOptionalField<double>(j, "起始时间");
    m.宽度 = getOptionalField<int64_t>(j, "宽度");
    m.高度 = getOptionalField<int64_t>(j, "高度");
    m.帧率 = getOptionalField<double>(j, "帧率");
    m.编码格式 = getOptionalField<std::string>(j, "编码格式");
    m.平均码率 = getOptionalField<int64_t>(j, "平均码率");
    m.文件大小 = getOptionalField<int64_t>(j, "文件大小");
    m.缩略图状态 = getField<缩略图状态>(j, "缩略图状态");
    m.稳定模式 = getField<稳定模式>(j, "稳定模式");
    m.目标稳定子模式 = getField<目标稳定子模式>(j, "目标稳定子模式");
    m.当前任务状态 = getField<任务状态>(j, "当前任务状态");
    m.创建时间 = getField<日期>(j, "创建时间");
    m.更新时间 = getField<日期>(j, "更新时间");
    m.跟踪片段数组 = getArrayField<跟踪片段模型>(j, "跟踪片段数组");
    m.待绑定目标初始化 = getOptionalField<目标初始化模型>(j, "待绑定目标初始化");
    m.正式单段导出目标 = getOptionalField<单段正式导出目标>(j, "正式单段导出目标");
    m.正式多段导出目标 = getOptionalField<多段正式导出目标>(j, "正式多段导出目标");
    m.稳定构图偏移 = getField<目标稳定构图偏移>(j, "稳定构图偏移");
    m.预览显示偏好 = getOptionalField<目标稳定预览模式>(j, "预览显示偏好");
    m.整画面预览显示偏好 = getOptionalField<目标稳定预览模式>(j, "整画面预览显示偏好");
    m.稳定预览配置 = getOptionalField<稳定配置快照>(j, "稳定预览配置");
    return m;
}

}  // namespace velmora
