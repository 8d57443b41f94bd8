#pragma once
// The update check: a launch check at most once per process and once a day
// whose only visible outcome is the banner for 8 seconds, and a manual check
// whose outcome the settings panel shows as a prompt. Nothing is ever
// downloaded or installed. Lives on the main thread.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "app/state/官网更新客户端.h"
#include "app/state/官网更新清单.h"
#include "platform/notifier.h"

namespace velmora {

// The installed application's marketing version and build number texts.
struct 官网更新安装信息 {
    std::optional<QString> 版本;
    std::optional<QString> 构建;

    // The values this program was built with.
    static 官网更新安装信息 当前程序();
};

enum class 官网更新检查结果 { 发现, 最新, 失败 };

// The outcome of a manual check as the settings panel shows it.
struct 官网更新手动提示 {
    官网更新检查结果 种类 = 官网更新检查结果::失败;
    std::optional<官网更新清单> 清单;  // with 发现 only

    // "new-<version>-<build>", "current" or "failure".
    QString id() const;
    friend bool operator==(const 官网更新手动提示&, const 官网更新手动提示&) = default;
};

// "发现新版本 <version>（build <build>）", the banner's and the prompt's headline.
QString 官网更新横幅标题(const 官网更新清单& 清单);

class 官网更新服务 {
public:
    enum 字段 : int { 手动提示字段 = 0, 自动发现版本字段, 正在手动检查字段 };

    static constexpr const char* 启动检查开关键 = "direct.update.checkOnLaunch";
    static constexpr const char* 上次自动检查键 = "direct.update.lastAutomaticCheck";
    static constexpr qint64 启动检查间隔秒 = 86400;
    static constexpr int 横幅显示毫秒 = 8000;

    static QUrl 下载页网址();

    // `现在` gives the wall-clock time for the daily limit; settings are
    // read and written through a default-constructed QSettings.
    explicit 官网更新服务(官网更新客户端 client = {}, 官网更新安装信息 安装 = 官网更新安装信息::当前程序(),
                         std::function<QDateTime()> 现在 = [] { return QDateTime::currentDateTimeUtc(); });

    官网更新服务(const 官网更新服务&) = delete;
    官网更新服务& operator=(const 官网更新服务&) = delete;

    // Published values.
    const std::optional<官网更新手动提示>& 手动提示() const { return 手动提示_; }
    void 设置手动提示(std::optional<官网更新手动提示> v);
    const std::optional<官网更新清单>& 自动发现版本() const { return 自动发现版本_; }
    bool 正在手动检查() const { return 正在手动检查_; }
    Notifier& notifier() { return notifier_; }

    // The first call of the process may start a check; later calls do nothing.
    void 启动时自动检查();
    // One check; `完成` runs on the main thread unless the service is gone.
    void 检查更新(std::function<void(官网更新检查结果, std::optional<官网更新清单>)> 完成);
    // Ignored while a manual check runs.
    void 手动检查更新();
    // Asks the browser to show the download page (through 打开网页).
    void 打开下载页();
    // Hides the banner at once.
    void 关闭自动提示();

    // How a web page is opened; the window layer sets it. Until then nothing opens.
    std::function<void(const QUrl&)> 打开网页;

    // The comparison after a successful fetch. On Linux a manifest's minimum
    // system version has no meaning: it must be well formed, and is then met.
    官网更新检查结果 判定(const 官网更新清单& 清单) const;

private:
    void 设置自动发现版本(std::optional<官网更新清单> v);

    官网更新客户端 client_;
    官网更新安装信息 安装_;
    std::function<QDateTime()> 现在_;
    std::optional<官网更新手动提示> 手动提示_;
    std::optional<官网更新清单> 自动发现版本_;
    bool 正在手动检查_ = false;
    bool 已发起启动检查_ = false;
    Notifier notifier_;
    QTimer 自动提示关闭计时_;  // monotonic
};

}  // namespace velmora
