/*
 * Converts between paths, QUrl and stored text, passing local files through fileUrlForPath and
 * pathForFileUrl so that different spellings of one file's URL end as the same text.
 */
#include "platform/qt_file_url.h"

#include <QString>

#include "platform/file_stamp.h"

namespace velmora {

QUrl qurlForPath(const std::filesystem::path& path) {
    if (path.empty()) return QUrl();
    return QUrl(QString::fromStdString(fileUrlForPath(path)), QUrl::StrictMode);
}

std::optional<std::filesystem::path> localPathOfUrl(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) return std::nullopt;
    // Fully encoded, so a space reaches pathForFileUrl as %20.
    return pathForFileUrl(url.toString(QUrl::FullyEncoded).toStdString());
}

std::string urlText(const QUrl& url) {
    if (url.isEmpty()) return {};
    if (const auto path = localPathOfUrl(url)) return fileUrlForPath(*path);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<QUrl> qurlFromText(const std::string& text) {
    if (text.empty()) return QUrl();
    if (const auto path = pathForFileUrl(text)) return qurlForPath(*path);
    // StrictMode makes malformed text invalid instead of letting Qt repair it.
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

}  // namespace velmora
