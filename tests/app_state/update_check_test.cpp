// The update check against a local https server with a certificate made for
// the test and trusted through the request's TLS settings only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "app/state/官网更新服务.h"
#include "tests/support/qt_main/wait_for_events.h"

namespace velmora {
namespace {

// Server and client both run on the test's own thread, so a wait has to keep events going; a
// blocking one would stop the very answer it waits for.
bool waitFor(const std::function<bool()>& done, int ms = 60000) { return test::pumpUntil(done, ms); }

// The two NoLength modes answer alike and differ in the body the test sets. overLimitDeclared
// builds its own body.
enum class Mode { ok, exactLimitNoLength, overLimitNoLength, overLimitDeclared, redirect, notFound, trickle };

QByteArray manifestBody(const char* version = "1.2.3", const char* minimumOS = "13.0") {
    return QByteArray("{\"version\":\"") + version + "\",\"build\":7,\"minimumOS\":\"" + minimumOS +
           "\",\"releaseNotes\":\"<b>修复</b> 若干问题\"}";
}

// Pads a manifest with an ignored key to exactly `size` bytes.
QByteArray paddedBody(qsizetype size) {
    // The first insert puts the empty key before the closing brace, the second fills its value
    // before the closing quote. The fill is measured after the first insert, so the total comes
    // out exact; size must be at least the manifest plus the 9 bytes of the empty key.
    QByteArray doc = manifestBody();
    doc.insert(doc.size() - 1, ",\"pad\":\"\"");
    doc.insert(doc.size() - 2, QByteArray(size - doc.size(), 'x'));
    return doc;
}

// A small HTTPS server on the test's thread. mode and body are read when a request is answered, so
// a test can change them between fetches. requests counts complete request headers and not
// connections, so a handshake the client breaks off leaves it unchanged.
class TlsServer {
public:
    TlsServer(const QSslCertificate& cert, const QSslKey& key) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(cert);
        conf.setPrivateKey(key);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);  // the server does not ask for a client certificate
        server_.setSslConfiguration(conf);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) serve(s);
        });
        // No port is given, so the system picks a free one, which url() asks for afterwards. A
        // constructor cannot use the fatal ASSERT macros, hence ADD_FAILURE.
        if (!server_.listen(QHostAddress::LocalHost)) ADD_FAILURE() << "listen failed";
    }

    QUrl url() const { return QUrl(QString("https://127.0.0.1:%1/updates/latest.json").arg(server_.serverPort())); }
    Mode mode = Mode::ok;
    QByteArray body = manifestBody();
    int requests = 0;

private:
    void serve(QTcpSocket* s) {
        // Lives as long as its socket: a request may arrive in several pieces and has to be
        // gathered across readyRead calls. The socket deletes itself once disconnected, and the
        // buffer goes with it.
        auto* buffer = new QByteArray;
        QObject::connect(s, &QObject::destroyed, [buffer] { delete buffer; });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            *buffer += s->readAll();
            // The empty line ends the request's header. The "done" put in front marks a request as
            // answered, so bytes that come later cause no second answer and no second count.
            if (!buffer->contains("\r\n\r\n") || buffer->startsWith("done")) return;
            buffer->prepend("done");
            ++requests;
            respond(s);
        });
    }

    void respond(QTcpSocket* s) {
        // head ends with the line break of its last field, so the one added here makes the empty
        // line before the payload. disconnectFromHost sends what is still waiting before it
        // closes, and that close is what ends a body sent without a length.
        const auto send = [s](const QByteArray& head, const QByteArray& payload) {
            s->write(head + "\r\n" + payload);
            s->disconnectFromHost();
        };
        switch (mode) {
            case Mode::ok:
                send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n",
                     body);
                break;
            case Mode::exactLimitNoLength:
            case Mode::overLimitNoLength:
                send("HTTP/1.1 200 OK\r\nConnection: close\r\n", body);
                break;
            case Mode::overLimitDeclared:
                // One byte more than the 16384 that FetchesAManifestUpToTheLimit accepts, this
                // time announced in the header.
                send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 16385\r\n", paddedBody(16385));
                break;
            case Mode::redirect:
                // Points back at this same server, so a client that followed it would raise
                // requests to 2.
                send("HTTP/1.1 302 Found\r\nLocation: " + url().toEncoded() +
                         "?again\r\nConnection: close\r\nContent-Length: 0\r\n",
                     {});
                break;
            case Mode::notFound:
                send("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n", {});
                break;
            case Mode::trickle: {
                // Never idle for long, never done: only a limit on the whole
                // transfer ends it.
                s->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4000\r\n\r\n");
                // At one byte every 100 ms the 4000 announced bytes would take 400 s. The timer is
                // a child of the socket and ends with it.
                auto* t = new QTimer(s);
                QObject::connect(t, &QTimer::timeout, s, [s] { s->write(" "); });
                t->start(100);
                break;
            }
        }
    }

    QSslServer server_;
};

// The key and certificate are made once for the suite because that is slow; each test gets its own
// server and emptied settings.
class UpdateCheck : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        const QString cert = dir_->filePath("cert.pem"), key = dir_->filePath("key.pem");
        QProcess openssl;
        // The certificate signs itself, so it can be its own trusted root. The address has to
        // stand in subjectAltName to match the host in the URL, and -nodes leaves the key without
        // a passphrase so that QSslKey can read it.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        ASSERT_TRUE(openssl.waitForFinished(test::stretchedMs(120000)));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        QFile c(cert), k(key);
        ASSERT_TRUE(c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly));
        cert_ = new QSslCertificate(c.readAll());
        key_ = new QSslKey(k.readAll(), QSsl::Rsa);
        ASSERT_FALSE(cert_->isNull());
        ASSERT_FALSE(key_->isNull());
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the setup stopped halfway.
        delete cert_;
        delete key_;
        delete dir_;
    }

    void SetUp() override {
        settingsDir_ = std::make_unique<QTemporaryDir>();
        // Has to come before the QSettings objects it is meant for, as existing ones keep their
        // place. The clear() then makes sure that no check time left by an earlier test holds back
        // a launch check.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_->path());
        QSettings().clear();
        server_ = std::make_unique<TlsServer>(*cert_, *key_);
    }

    // Takes the address from server_, so it can be called only after SetUp has made the server.
    官网更新客户端 client(double timeout = 60) const {
        官网更新客户端 c;
        c.endpoint = server_->url();
        c.timeout = timeout;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Replaces the list of trusted roots instead of adding to it, and for this client's
        // requests alone; the process-wide default stays as it is.
        conf.setCaCertificates({*cert_});
        c.供给SSL配置 = conf;
        return c;
    }

    官网更新获取结果 fetch(const 官网更新客户端& c) {
        QObject context;
        std::optional<官网更新获取结果> result;
        c.获取最新清单(&context, [&](官网更新获取结果 r) { result = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        // If no answer came, the expectation above has already failed the test, and an empty
        // result spares the caller a read of an empty optional.
        return result.value_or(官网更新获取结果{});
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline QSslCertificate* cert_ = nullptr;
    static inline QSslKey* key_ = nullptr;
    std::unique_ptr<QTemporaryDir> settingsDir_;
    std::unique_ptr<TlsServer> server_;
};

TEST_F(UpdateCheck, FetchesAManifestUpToTheLimit) {
    auto r = fetch(client());
    ASSERT_TRUE(r.成功()) << int(r.传输错误);
    EXPECT_EQ(r.清单->version, "1.2.3");
    EXPECT_EQ(r.清单->releaseNotes, "<b>修复</b> 若干问题");  // as received, never interpreted

    server_->mode = Mode::exactLimitNoLength;
    // Exactly 16384 bytes still pass. No length is announced, so the limit has to hold for the
    // bytes that actually arrive.
    server_->body = paddedBody(16384);
    r = fetch(client());
    EXPECT_TRUE(r.成功());
}

TEST_F(UpdateCheck, EachRefusalGivesItsError) {
    using E = 官网更新清单错误;
    struct Row {
        const char* name;
        Mode mode;
        // Empty for the transfer that times out: it is reported through the timeout flag and
        // carries no manifest error.
        std::optional<E> error;
        bool timedOut;
    };
    const Row rows[] = {
        {"body over the limit", Mode::overLimitNoLength, E::数据过大, false},
        {"declared length over the limit", Mode::overLimitDeclared, E::网络响应无效, false},
        {"redirection", Mode::redirect, E::网络响应无效, false},
        {"status 404", Mode::notFound, E::网络响应无效, false},
        {"transfer that never ends", Mode::trickle, std::nullopt, true},
    };
    for (const auto& row : rows) {
        server_->mode = row.mode;
        // Matters to overLimitNoLength alone; the other modes in the table do not send this body.
        server_->body = paddedBody(16385);
        server_->requests = 0;
        // The endless transfer gets a short limit; the others end by
        // themselves, so a slow handshake on a busy machine cannot time out.
        const auto r = fetch(client(row.timedOut ? 3 : 60));
        EXPECT_FALSE(r.成功()) << row.name;
        EXPECT_EQ(r.清单错误, row.error) << row.name;
        EXPECT_EQ(r.超时, row.timedOut) << row.name;
        if (!row.timedOut) {
            EXPECT_EQ(server_->requests, 1) << row.name;  // a redirection is not followed
        }
    }

    // Plain http never reaches the network.
    auto c = client();
    c.endpoint.setScheme("http");
    EXPECT_EQ(fetch(c).清单错误, E::网络响应无效);
}

TEST_F(UpdateCheck, UntrustedCertificateFails) {
    官网更新客户端 c = client();
    c.供给SSL配置.reset();  // system trust only: the test certificate is unknown
    const auto r = fetch(c);
    EXPECT_FALSE(r.成功());
    EXPECT_NE(r.传输错误, QNetworkReply::NoError);
    // The handshake fails before any HTTP is sent, so the server never gets a request to count.
    EXPECT_EQ(server_->requests, 0);
}

TEST_F(UpdateCheck, LaunchCheckShowsTheBannerOncePerProcessAndDay) {
    // The services hold this by reference through their clock function, so changing it moves the
    // time they see.
    QDateTime now = QDateTime::currentDateTimeUtc();
    官网更新服务 service(client(), {QString("0.1.0"), QString("1")}, [&] { return now; });
    service.启动时自动检查();
    ASSERT_TRUE(waitFor([&] { return service.自动发现版本().has_value(); }));
    EXPECT_EQ(官网更新横幅标题(*service.自动发现版本()), "发现新版本 1.2.3（build 7）");
    EXPECT_EQ(QSettings().value(官网更新服务::上次自动检查键).toDateTime(), now);

    service.启动时自动检查();  // once per process
    service.关闭自动提示();
    EXPECT_FALSE(service.自动发现版本());

    // Another process within the day: no request.
    now = now.addSecs(86399);
    // 86399 s is one second short of a day, so this service must stay silent. A new object stands
    // for a new process.
    官网更新服务 again(client(), {QString("0.1.0"), QString("1")}, [&] { return now; });
    again.启动时自动检查();
    // A day later it runs.
    now = now.addSecs(1);
    // 86399 + 1 = 86400 s, so exactly one day is enough. It also shows that the silent service did
    // not store a newer check time, which would have held this one back.
    官网更新服务 nextDay(client(), {QString("0.1.0"), QString("1")}, [&] { return now; });
    nextDay.启动时自动检查();
    ASSERT_TRUE(waitFor([&] { return nextDay.自动发现版本().has_value(); }));
    // One request each from the first service and this one; the repeated call or the service
    // within the day would make it more. The silent one is looked at last, after events have run
    // long enough for an answer to arrive.
    EXPECT_EQ(server_->requests, 2);
    EXPECT_FALSE(again.自动发现版本());
}

TEST_F(UpdateCheck, LaunchCheckSettings) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Makes a new service for each run, since one object checks at launch only once.
    const auto run = [&] {
        官网更新服务 s(client(), {QString("0.1.0"), QString("1")}, [&] { return now; });
        s.启动时自动检查();
        bool found = waitFor([&] { return s.自动发现版本().has_value(); }, 30000);
        return found;
    };
    // Switched off: nothing fetched, nothing written.
    QSettings().setValue(官网更新服务::启动检查开关键, false);
    官网更新服务 off(client(), {QString("0.1.0"), QString("1")}, [&] { return now; });
    off.启动时自动检查();
    EXPECT_FALSE(QSettings().contains(官网更新服务::上次自动检查键));
    QSettings().remove(官网更新服务::启动检查开关键);

    // A last check in the future (the clock was set back) does not block.
    QSettings().setValue(官网更新服务::上次自动检查键, now.addDays(30));
    EXPECT_TRUE(run());
    // The future time is replaced by the present one, so the next day's check is counted from now.
    EXPECT_EQ(QSettings().value(官网更新服务::上次自动检查键).toDateTime(), now);

    // A stored text is no date.
    QSettings().setValue(官网更新服务::上次自动检查键, QString("yesterday"));
    EXPECT_TRUE(run());
    // Two runs, two requests. One from the switched-off service would show up here too, as events
    // have run since.
    EXPECT_EQ(server_->requests, 2);
}

TEST_F(UpdateCheck, ManualCheckPrompts) {
    官网更新服务 service(client(60), {QString("1.2.3"), QString("7")});
    service.手动检查更新();
    service.手动检查更新();  // ignored while the first runs
    // The busy state is set within the call itself, before any event runs, and that is what lets
    // the second call be ignored.
    EXPECT_TRUE(service.正在手动检查());
    ASSERT_TRUE(waitFor([&] { return !service.正在手动检查(); }));
    ASSERT_TRUE(service.手动提示());
    // The installed 1.2.3 build 7 equals what the manifest offers.
    EXPECT_EQ(service.手动提示()->id(), "current");
    EXPECT_EQ(server_->requests, 1);

    // A newer release for another platform's system version is still offered.
    server_->body = manifestBody("1.3.0", "99.0");
    service.手动检查更新();
    ASSERT_TRUE(waitFor([&] { return !service.正在手动检查(); }));
    // The id joins version and build. The build is 7 on both sides, so the higher version alone
    // makes this an update.
    EXPECT_EQ(service.手动提示()->id(), "new-1.3.0-7");
    EXPECT_FALSE(service.自动发现版本());  // the manual check never shows the banner

    server_->mode = Mode::notFound;
    service.手动检查更新();
    ASSERT_TRUE(waitFor([&] { return !service.正在手动检查(); }));
    EXPECT_EQ(service.手动提示()->id(), "failure");

    // An installed build that is not a number fails every check.
    server_->mode = Mode::ok;
    // The server answers properly again, so the failure can come only from the build text "7a".
    官网更新服务 broken(client(), {QString("1.2.3"), QString("7a")});
    broken.手动检查更新();
    ASSERT_TRUE(waitFor([&] { return !broken.正在手动检查(); }));
    EXPECT_EQ(broken.手动提示()->id(), "failure");
}

}  // namespace
}  // namespace velmora
