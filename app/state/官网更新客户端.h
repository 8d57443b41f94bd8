#pragma once
// Fetches the update manifest from the product site: https only, no
// redirection followed, no cookies, cache or credentials, at most 16384
// bytes, and a limit on the whole transfer (Qt's own transfer timeout only
// measures idle time, so a server trickling bytes would never time out).

#include <functional>
#include <optional>

#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrl>

#include "app/state/官网更新清单.h"

class QObject;

namespace velmora {

struct 官网更新获取结果 {
    std::optional<官网更新清单> 清单;          // set on success only
    std::optional<官网更新清单错误> 清单错误;  // the manifest road refused the answer
    bool 超时 = false;                         // the whole transfer took too long
    QNetworkReply::NetworkError 传输错误 = QNetworkReply::NoError;

    bool 成功() const { return 清单.has_value(); }
};

struct 官网更新客户端 {
    // "https://<site host>/updates/latest.json".
    static QUrl 默认地址();

    QUrl endpoint = 默认地址();
    double timeout = 8;  // seconds, for the whole transfer
    // TLS settings to use instead of the system's (for example a private
    // certificate authority). Peer verification stays on whatever is given.
    std::optional<QSslConfiguration> 供给SSL配置;

    // Starts the fetch and returns at once. `完成` runs exactly once on
    // `context`'s thread, unless `context` is destroyed first, which also
    // abandons the transfer.
    void 获取最新清单(QObject* context, std::function<void(官网更新获取结果)> 完成) const;
};

}  // namespace velmora
