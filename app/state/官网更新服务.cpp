/*
 * Runs update checks and publishes their outcome through the notifier. The launch check and the
 * manual check both go through 检查更新, which fetches the manifest and lets 判定 compare it with the
 * installed version. They differ in what they publish: the launch check shows a banner only when
 * something newer is found, while the manual check always sets a prompt, failures included.
 * notifier_ is also the context of each fetch, so a pending answer is dropped once the service is
 * destroyed.
 */
#include "app/state/官网更新服务.h"

#include <charconv>

#include <QSettings>

#include "app/state/官方网页入口.h"

#ifndef VELMORA_VERSION_TEXT
// Used when the build defines no version. A definition must be a quoted string, since it goes into
// QStringLiteral.
#define VELMORA_VERSION_TEXT "0.0.0"
#endif
#ifndef VELMORA_BUILD_NUMBER_TEXT
#define VELMORA_BUILD_NUMBER_TEXT "1"
#endif

namespace velmora {

官网更新安装信息 官网更新安装信息::当前程序() {
    return {QStringLiteral(VELMORA_VERSION_TEXT), QStringLiteral(VELMORA_BUILD_NUMBER_TEXT)};
}

// For version 1.2.0 and build 34 this gives "new-1.2.0-34"; without a manifest the version part is
// empty and the build 0.
QString 官网更新手动提示::id() const {
    switch (种类) {
        case 官网更新检查结果::发现:
            return QStringLiteral("new-") + (清单 ? 清单->version : QString()) + QLatin1Char('-') +
                   QString::number(清单 ? 清单->build : 0);
        case 官网更新检查结果::最新: return QStringLiteral("current");
        case 官网更新检查结果::失败: return QStringLiteral("failure");
    }
    return QStringLiteral("failure");
}

QString 官网更新横幅标题(const 官网更新清单& 清单) {
    return QStringLiteral("发现新版本 ") + 清单.version + QStringLiteral("（build ") + QString::number(清单.build) +
           QStringLiteral("）");
}

QUrl 官网更新服务::下载页网址() { return 官方网页::网址(官方网页入口::下载); }

官网更新服务::官网更新服务(官网更新客户端 client, 官网更新安装信息 安装, std::function<QDateTime()> 现在)
    : client_(std::move(client)), 安装_(std::move(安装)), 现在_(std::move(现在)) {
    自动提示关闭计时_.setSingleShot(true);
    自动提示关闭计时_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&自动提示关闭计时_, &QTimer::timeout, &notifier_, [this] { 设置自动发现版本(std::nullopt); });
}

void 官网更新服务::设置手动提示(std::optional<官网更新手动提示> v) {
    // Stored before notifying, so observers read the new value.
    手动提示_ = std::move(v);
    notifier_.notify(手动提示字段);
}

void 官网更新服务::设置自动发现版本(std::optional<官网更新清单> v) {
    自动发现版本_ = std::move(v);
    notifier_.notify(自动发现版本字段);
}

namespace {

// An optional sign, then one or more ASCII digits, within 64 bits.
std::optional<int64_t> 解析构建号(const QString& 文本) {
    const std::string s = 文本.toStdString();
    std::string_view v(s);
    // from_chars takes a minus but no plus, so the plus is removed here; the second test stops
    // "+-5" from passing as -5.
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
        if (!v.empty() && v.front() == '-') return std::nullopt;
    }
    if (v.empty()) return std::nullopt;
    int64_t n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // from_chars stops at the first non-digit, so "12a" is caught by the pointer test and a number
    // beyond 64 bits by the error code.
    if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    return n;
}

}  // namespace

官网更新检查结果 官网更新服务::判定(const 官网更新清单& 清单) const {
    if (!安装_.版本 || !安装_.构建 || 安装_.构建->isEmpty()) return 官网更新检查结果::失败;
    const auto 安装构建 = 解析构建号(*安装_.构建);
    if (!安装构建) return 官网更新检查结果::失败;
    const auto 较新 = 官网更新版本规则::是否较新(清单.version.toStdString(), 清单.build, 安装_.版本->toStdString(),
                                               *安装构建);
    // An empty result means no comparison was possible; it is reported as a failure, not as being
    // up to date.
    if (!较新) return 官网更新检查结果::失败;
    // The manifest's minimum names a system version of another platform; on
    // Linux it is only required to be well formed.
    if (!官网更新版本规则::解析系统版本(清单.minimumOS.toStdString())) return 官网更新检查结果::失败;
    return *较新 ? 官网更新检查结果::发现 : 官网更新检查结果::最新;
}

void 官网更新服务::检查更新(std::function<void(官网更新检查结果, std::optional<官网更新清单>)> 完成) {
    client_.获取最新清单(&notifier_, [this, 完成 = std::move(完成)](官网更新获取结果 r) {
        // A timeout, a transfer error and a refused manifest all end here as the same failure.
        if (!r.成功()) {
            完成(官网更新检查结果::失败, std::nullopt);
            return;
        }
        const auto 结果 = 判定(*r.清单);
        完成(结果, 结果 == 官网更新检查结果::发现 ? r.清单 : std::nullopt);
    });
}

void 官网更新服务::启动时自动检查() {
    if (已发起启动检查_) return;
    // Set before the switch and the daily limit are looked at, so a launch check that is skipped
    // is not tried again in this process.
    已发起启动检查_ = true;

    QSettings settings;
    const QVariant 开关值 = settings.value(启动检查开关键);
    // A setting that was never stored counts as switched on.
    const bool 开关 = !开关值.isValid() || 开关值.toBool();
    if (!开关) return;

    const QDateTime now = 现在_();
    const QVariant 上次值 = settings.value(上次自动检查键);
    std::optional<QDateTime> 上次;
    if (上次值.typeId() == QMetaType::QDateTime && 上次值.toDateTime().isValid()) 上次 = 上次值.toDateTime();
    // A date in the future (the clock was set back) counts as no check at
    // all, or the check would stay blocked until that date.
    if (上次 && *上次 > now) 上次.reset();
    // A check 23 hours ago is 82800 s old and blocks this one; at exactly 86400 s the check runs.
    if (上次 && 上次->secsTo(now) < 启动检查间隔秒) return;

    // Stored before the request: a failed check still counts for a day.
    settings.setValue(上次自动检查键, now);
    settings.sync();

    检查更新([this](官网更新检查结果 结果, std::optional<官网更新清单> 清单) {
        if (结果 != 官网更新检查结果::发现) return;
        设置自动发现版本(std::move(清单));
        自动提示关闭计时_.start(横幅显示毫秒);
    });
}

void 官网更新服务::手动检查更新() {
    if (正在手动检查_) return;
    正在手动检查_ = true;
    notifier_.notify(正在手动检查字段);
    检查更新([this](官网更新检查结果 结果, std::optional<官网更新清单> 清单) {
        // The prompt is published before the running flag is cleared, so observers of the flag's
        // end already find the outcome.
        设置手动提示(官网更新手动提示{结果, std::move(清单)});
        正在手动检查_ = false;
        notifier_.notify(正在手动检查字段);
    });
}

void 官网更新服务::打开下载页() {
    if (打开网页) 打开网页(下载页网址());
}

void 官网更新服务::关闭自动提示() {
    // Otherwise the old timeout would still fire and announce the cleared banner a second time.
    自动提示关闭计时_.stop();
    设置自动发现版本(std::nullopt);
}

}  // namespace velmora
