/*
 * Holds the table of product pages and the texts of the usage guide. Both lookups, by page and by
 * file name, scan the same k页面 table, and 网址 joins the file name found there to the site root. The
 * guide is handed out as spans over constant arrays, so callers get views and own nothing.
 */
#include "app/state/官方网页入口.h"

#include <QString>

namespace velmora {

namespace {

// The views point at string literals, so a row can be copied or returned from freely.
struct 页面行 {
    官方网页入口 页面;
    std::string_view 原始值;
    std::string_view 标题;
};

// One row per enum value. The first row doubles as the fallback of 行, so it has to stay first; the
// order of the others does not matter to the lookups.
constexpr std::array<页面行, 7> k页面{{
    {官方网页入口::官网, "", "官方网站"},
    {官方网页入口::帮助, "help.html", "在线帮助"},
    {官方网页入口::隐私, "privacy.html", "隐私政策"},
    {官方网页入口::下载, "download.html", "检查更新"},
    {官方网页入口::协议, "terms.html", "用户协议"},
    {官方网页入口::许可, "eula.html", "许可协议"},
    {官方网页入口::支持, "support.html", "支持"},
}};

// The product site's host.
constexpr const char* k站点根 = "https://www.velmora.app/";

constexpr 发布指引步骤 k简要步骤[] = {
    {"导入与选择", "导入或拖入视频。Target 围绕目标稳定，Global 处理整体画面；多个素材可混合排队。"},
    {"准备目标与范围", "Target 框选目标，设置单段或多段跟踪范围；Global 按需设置处理范围。"},
    {"开始稳定", "点击开始稳定，通过检查后显示本批次处理时间。素材切换不会归零；自动导出计入本批次。"},
    {"预览与手动构图", "切换原视频与稳定后预览。Target 稳定完成后，可主动调整 X、Y 与缩放，重新安排主体位置。"},
    {"导出作品",
     "手动或批量导出；开始前开启自动导出可连续处理。MP4 / MOV、H.264 / HEVC，音频需要保留时主动选择。"},
};

constexpr 发布指引步骤 k完整步骤[] = {
    {"导入视频", "点击导入素材或拖入视频。可一次导入多个素材，点击素材卡切换当前素材。"},
    {"Target 与 Global",
     "Target 围绕选中的主体或区域稳定；Global 减轻整体晃动，不需要框选目标。模糊与遮挡可能影响效果。"},
    {"单段与多段",
     "Target 单段处理一个范围，多段在同一素材中设置多个跟踪区间。Global 使用自己的处理范围，不是拼接多个素材。"},
    {"目标区域", "在 Target 预览中选择合适的初始化画面并框选目标，确保初始化位置位于相应跟踪区间。"},
    {"本批次处理时间",
     "真正开始处理后计时。包含分析、稳定及开启的自动导出；完成、失败或取消整批工作后停止。独立手动导出不延长已结束批次。"},
    {"批量稳定",
     "为多个素材准备目标和范围，再开始稳定。Target / Global 可混合排队，同批次切换素材或进入下一项不会重新计时。"},
    {"稳定后手动构图",
     "Target 稳定完成后，在可用安全范围内调整 X、Y 与缩放。这是用户主动构图。需要精调时先关闭自动导出，预览确认后再导出。"},
    {"预览与重置",
     "切换原视频与稳定后查看结果；移动播放头不改变导出范围。重置构图只清除构图，重置素材清除跟踪、稳定与构图；不会删除源视频。"},
    {"导出格式与音频",
     "MP4 / MOV；H.264 / HEVC。分辨率可选原始、1080P、2K、4K；帧率跟随源或固定；码率自动或自定义。默认无音频，可主动选择保留音频。"},
    {"自动流水线",
     "开始前开启自动导出并选输出位置，任务连续进入分析、稳定和导出。未开启时，处理完成后使用手动或批量导出。"},
    {"检查更新与帮助",
     "设置中的检查更新会查询官网版本信息；发现新版本后可打开下载页。应用不会自动下载或安装。支持与法律页面也在设置中。"},
};

const 页面行& 行(官方网页入口 p) {
    for (const auto& r : k页面)
        if (r.页面 == p) return r;
    // Reached only for a value without a row, such as an integer cast to the enum.
    return k页面[0];
}

}  // namespace

namespace 官方网页 {

std::string_view 原始值(官方网页入口 p) { return 行(p).原始值; }
std::string_view 标题(官方网页入口 p) { return 行(p).标题; }

// File names must stay unique in the table, because the first match is returned.
std::optional<官方网页入口> 从原始值(std::string_view 文本) {
    for (const auto& r : k页面)
        if (r.原始值 == 文本) return r.页面;
    return std::nullopt;
}

const QUrl& 站点根网址() {
    // Built once, on first use, and then shared by every caller.
    static const QUrl root(QString::fromLatin1(k站点根));
    return root;
}

QUrl 网址(官方网页入口 p) {
    const auto raw = 原始值(p);
    if (raw.empty()) return 站点根网址();
    // A copy, so the shared root stays unchanged. Its path is already "/", so help.html gives
    // "/help.html" without another slash.
    QUrl u = 站点根网址();
    u.setPath(u.path() + QString::fromUtf8(raw.data(), qsizetype(raw.size())));
    return u;
}

}  // namespace 官方网页

// The arrays have static storage, so the span stays valid for the whole run.
std::span<const 发布指引步骤> 发布指引步骤::简要步骤() { return k简要步骤; }
std::span<const 发布指引步骤> 发布指引步骤::完整步骤() { return k完整步骤; }

}  // namespace velmora
