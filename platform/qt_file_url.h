#pragma once
// The canonical file URL (platform/file_stamp.h) for code that holds URLs as
// QUrl: a QUrl made here carries exactly the canonical text, and a local
// file's text is always the canonical one, however the QUrl was spelled
// (QUrl::fromLocalFile keeps "[" and "]" unescaped, for one).

#include <filesystem>
#include <optional>
#include <string>

#include <QUrl>

namespace velmora {

// The QUrl whose fully encoded text is fileUrlForPath(path); an empty QUrl
// for an empty path.
QUrl qurlForPath(const std::filesystem::path& path);

// The path of a local file URL (file scheme, empty or "localhost" host, in
// any case); nothing for any other URL.
std::optional<std::filesystem::path> localPathOfUrl(const QUrl& url);

// The canonical text of a local file URL; the fully encoded text of any
// other; empty for an empty QUrl.
std::string urlText(const QUrl& url);

// A stored URL text back as a QUrl: a local file's URL in canonical form,
// any other valid URL as written, an empty text as an empty QUrl. Nothing for
// a malformed text.
std::optional<QUrl> qurlFromText(const std::string& text);

}  // namespace velmora
