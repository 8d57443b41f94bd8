#include "app/state/官网更新客户端.h"

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include "app/state/官方网页入口.h"

namespace velmora {

QUrl 官网更新客户端::默认地址() { return 官方网页::站点根网址().resolved(QUrl(QStringLiteral("updates/latest.json"))); }

namespace {

// One transfer. Lives until it has answered; every signal path ends in 结束.
struct 获取过程 {
    QNetworkAccessManager* nam = nullptr;
    QNetworkReply* reply = nullptr;
    QTimer* 总计时 = nullptr;
    QByteArray 缓冲;
    bool 已结束 = false;
    std::function<void(官网更新获取结果)> 完成;

    void 结束(官网更新获取结果 r) {
        if (已结束) return;
        已结束 = true;
        总计时->stop();
        if (reply) {
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            if (reply->isRunning()) reply->abort();
        }
        // Deleting the manager later takes the reply, the cookie jar and
        // the timer with it: nothing survives a check.
        nam->deleteLater();
        auto f = std::move(完成);
        f(std::move(r));
    }

    void 失败(官网更新清单错误 e) {
        官网更新获取结果 r;
        r.清单错误 = e;
        结束(std::move(r));
    }

    // The status line and the declared length, checked as soon as the
    // headers are in and again at the end.
    bool 响应可用() {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return true;  // headers not in yet
        if (status.toInt() != 200) {
            失败(官网更新清单错误::网络响应无效);
            return false;
        }
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        if (len.isValid() && len.toLongLong() > 官网更新清单解析器::最大字节数) {
            失败(官网更新清单错误::网络响应无效);
            return false;
        }
        return true;
    }

    void 读取() {
        if (已结束 || !响应可用()) return;
        // Read no more than one byte past the cap.
        const qint64 余量 = 官网更新清单解析器::最大字节数 + 1 - 缓冲.size();
        缓冲 += reply->read(余量);
        if (缓冲.size() > 官网更新清单解析器::最大字节数) 失败(官网更新清单错误::数据过大);
    }

    void 完毕() {
        if (已结束) return;
        if (reply->error() != QNetworkReply::NoError) {
            官网更新获取结果 r;
            r.传输错误 = reply->error();
            结束(std::move(r));
            return;
        }
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            失败(官网更新清单错误::网络响应无效);
            return;
        }
        读取();
        if (已结束) return;
        官网更新获取结果 r;
        try {
            r.清单 = 官网更新清单解析器::解析(缓冲);
        } catch (const 官网更新清单异常& e) {
            r.清单错误 = e.错误;
        }
        结束(std::move(r));
    }
};

}  // namespace

void 官网更新客户端::获取最新清单(QObject* context, std::function<void(官网更新获取结果)> 完成) const {
    if (endpoint.scheme() != QLatin1String("https") || endpoint.host().isEmpty()) {
        官网更新获取结果 r;
        r.清单错误 = 官网更新清单错误::网络响应无效;
        // Answer later, like every other outcome, never inside the call.
        QTimer::singleShot(0, context, [f = std::move(完成), r] { f(r); });
        return;
    }

    auto p = std::make_shared<获取过程>();
    p->完成 = std::move(完成);
    // A fresh manager per check: its in-memory cookie jar and connection
    // cache go away with it; there is no disk cache and no credential store.
    p->nam = new QNetworkAccessManager(context);
    p->nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    p->nam->setStrictTransportSecurityEnabled(false);
    p->总计时 = new QTimer(p->nam);
    p->总计时->setSingleShot(true);

    QNetworkRequest req(endpoint);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const int ms = int(timeout * 1000);
    req.setTransferTimeout(ms);
    if (供给SSL配置) req.setSslConfiguration(*供给SSL配置);

    p->reply = p->nam->get(req);
    QObject::connect(p->总计时, &QTimer::timeout, p->nam, [p] {
        官网更新获取结果 r;
        r.超时 = true;
        r.传输错误 = QNetworkReply::TimeoutError;
        p->结束(std::move(r));
    });
    QObject::connect(p->reply, &QNetworkReply::metaDataChanged, p->nam, [p] {
        if (!p->已结束) p->响应可用();
    });
    QObject::connect(p->reply, &QNetworkReply::readyRead, p->nam, [p] { p->读取(); });
    QObject::connect(p->reply, &QNetworkReply::finished, p->nam, [p] { p->完毕(); });
    // Questions about credentials are never answered: the request fails.
    p->总计时->start(ms);
}

}  // namespace velmora
