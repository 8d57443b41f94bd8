#pragma once
// The live copy of the user's export settings, loaded from and saved to the
// settings store. Main thread only; observers connect to notifier().

#include <memory>

#include "export/导出产品设置.h"
#include "platform/notifier.h"

class QSettings;

namespace velmora {

class 导出产品设置状态 {
public:
    static constexpr const char* 存储键 = "Stage6.4B.ExportProductSettings.v1";
    enum 字段 { 当前字段 = 0 };

    // Loads 当前 from `存储` (the application's default QSettings when null;
    // an injected store must outlive this object). A missing, unreadable or
    // invalid stored value gives the defaults, silently; nothing is written.
    explicit 导出产品设置状态(QSettings* 存储 = nullptr);
    ~导出产品设置状态();
    导出产品设置状态(const 导出产品设置状态&) = delete;
    导出产品设置状态& operator=(const 导出产品设置状态&) = delete;

    const 导出产品设置& 当前() const { return 当前_; }

    // Validates, stores the JSON and then publishes. Throws 导出异常 (the
    // validation's case; 权限失败 or 写文件失败 when the store cannot be
    // written); on a throw neither the store nor 当前 changes.
    void 保存(const 导出产品设置& 新设置);

    Notifier& notifier() { return notifier_; }

private:
    std::unique_ptr<QSettings> 自有存储_;
    QSettings* 存储_;
    导出产品设置 当前_;
    Notifier notifier_;
};

}  // namespace velmora
