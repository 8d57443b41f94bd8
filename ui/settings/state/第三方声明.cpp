/*
 * Assembles the notices text from a folder of UTF-8 files, giving up entirely if one fails, and
 * caches the result for the shipped resources.
 */
#include "ui/settings/state/第三方声明.h"

#include <QFile>
#include <QStringDecoder>

namespace velmora::第三方声明 {

namespace {

std::optional<QString> 读取UTF8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got without signalling failure, so a read cut short shows only
    // here.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end an error instead of input held for
    // a next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError()) return std::nullopt;
    return text;
}

// The length is passed because a string_view need not end in a null.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

const std::vector<许可文件>& 许可文件列表() {
    // List order is the order of the licences in the assembled text.
    static const std::vector<许可文件> files{
        {"Qt 许可证（LGPL-3.0）", "LGPL-3.0.txt"},
        {"LGPL-3.0 所补充的 GPL-3.0 条款", "GPL-3.0.txt"},
        {"FFmpeg 许可证（GPL-2.0）", "GPL-2.0.txt"},
        {"OpenCV 许可证（Apache-2.0）", "Apache-2.0.txt"},
        {"nlohmann-json 许可证（MIT）", "MIT-nlohmann-json.txt"},
    };
    return files;
}

std::optional<QString> 载入声明文本(const QString& root) {
    const auto notices = 读取UTF8(root + QStringLiteral("/Third-Party Notices.txt"));
    if (!notices) return std::nullopt;
    QString text = QStringLiteral("第三方开源声明\n\n") + *notices;
    for (const auto& f : 许可文件列表()) {
        const auto licence = 读取UTF8(root + QStringLiteral("/Licenses/") + q(f.文件名));
        if (!licence) return std::nullopt;
        text += QStringLiteral("\n\n") + q(f.标题) + QStringLiteral("\n\n") + *licence;
    }
    return text;
}

const std::optional<QString>& 声明文本() {
    // Initialisation of a local static runs once, even with concurrent first callers.
    static const std::optional<QString> text = 载入声明文本(QStringLiteral(":/notices"));
    return text;
}

}  // namespace velmora::第三方声明
