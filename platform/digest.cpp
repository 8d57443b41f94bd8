/*
 * Hashes bytes with SHA-256 through Qt and returns 64 hex digits; a JSON value is hashed through
 * its canonical text.
 */
#include "platform/digest.h"

#include <QCryptographicHash>

namespace velmora {

std::string sha256Hex(std::string_view bytes) {
    const QByteArray d = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    return d.toHex().toStdString();
}

std::string sha256HexOfJson(const Json& j) { return sha256Hex(canonicalJsonText(j)); }

}  // namespace velmora
