/*
 * Keeps one settings value in step with one QSettings entry. The constructor reads the entry once;
 * afterwards 保存 is the only way the value changes. It checks, writes, syncs and only then
 * publishes, so observers hear of a value the store has already taken.
 */
#include "export/导出产品设置状态.h"

#include <QByteArray>
#include <QSettings>
#include <QVariant>

#include "export/导出错误.h"

namespace velmora {

namespace {

导出产品设置 读取(QSettings& 存储) {
    const QVariant value = 存储.value(导出产品设置状态::存储键);
    // Only the byte array that 保存 writes is accepted; the same JSON stored as a string gives the
    // defaults.
    if (value.typeId() != QMetaType::QByteArray) return 导出产品设置::默认();
    const QByteArray data = value.toByteArray();
    try {
        导出产品设置 v = 导出产品设置从JSON文本(std::string_view(data.constData(), static_cast<size_t>(data.size())));
        v.校验();
        return v;
    } catch (const std::exception&) {
        return 导出产品设置::默认();
    }
}

}  // namespace

导出产品设置状态::导出产品设置状态(QSettings* 存储) {
    if (!存储) {
        自有存储_ = std::make_unique<QSettings>();
        存储 = 自有存储_.get();
    }
    存储_ = 存储;
    当前_ = 读取(*存储_);
}

导出产品设置状态::~导出产品设置状态() = default;

void 导出产品设置状态::保存(const 导出产品设置& 新设置) {
    新设置.校验();
    const std::string text = 导出产品设置JSON文本(新设置);
    const QVariant previous = 存储_->value(存储键);
    存储_->setValue(存储键, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // setValue alone does not show a failed write; sync forces it out so that status can tell.
    存储_->sync();
    if (存储_->status() != QSettings::NoError) {
        // Put the old value back so that a later successful sync does not store this one.
        if (previous.isValid())
            存储_->setValue(存储键, previous);
        else
            存储_->remove(存储键);
        抛出导出错误(存储_->status() == QSettings::AccessError ? 导出错误::权限失败 : 导出错误::写文件失败);
    }
    当前_ = 新设置;
    notifier_.notify(当前字段);
}

}  // namespace velmora
