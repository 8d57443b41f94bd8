/*
 * Holds the state of the one export and turns its outcomes into localized text. Each setter stores
 * a value and notifies that field, so observers see a start or an end as several separate changes.
 * 开始导出 keeps the cancel action that 请求取消 runs; completion and failure both go through 结束, which
 * resets the state and then runs the callbacks queued by 取消并等待.
 */
#include "export/导出状态模型.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>

#include "export/导出错误.h"
#include "export/稳定视频流式写入会话.h"
#include "platform/core/cancel_token.h"

namespace velmora {

namespace {

QString 本地化(const char* 文本) { return QCoreApplication::translate("导出状态模型", 文本); }

// Rounds to the nearest percent: 0.256 reads 26%, and 0.996 already reads 100% while the export
// still runs.
QString 百分比文本(double fraction) {
    return 本地化("正在导出 ") + QString::number(std::lround(fraction * 100)) + QStringLiteral("%");
}

// A cancel can arrive as either of two types. An 导出异常 is judged by its case alone, so its other
// cases count as failures.
bool 是取消(const std::exception& e) {
    if (const auto* x = dynamic_cast<const 导出异常*>(&e)) return x->错误() == 导出错误::用户取消;
    return dynamic_cast<const CancelledError*>(&e) != nullptr;
}

}  // namespace

导出状态模型::~导出状态模型() {
    auto waiters = std::move(取消等待者_);
    for (auto& w : waiters)
        if (w) w();
}

void 导出状态模型::设置正在导出(bool v) {
    正在导出_ = v;
    notifier_.notify(正在导出字段);
}
void 导出状态模型::设置百分比(double v) {
    百分比_ = v;
    notifier_.notify(百分比字段);
}
void 导出状态模型::设置文本(const QString& v) {
    文本_ = v;
    notifier_.notify(文本字段);
}
void 导出状态模型::设置素材ID(std::optional<Uuid> v) {
    素材ID_ = v;
    notifier_.notify(素材ID字段);
}
void 导出状态模型::设置可取消(bool v) {
    可取消_ = v;
    notifier_.notify(可取消字段);
}

void 导出状态模型::开始导出(const Uuid& 素材ID, std::function<void()> 取消动作) {
    设置正在导出(true);
    设置百分比(0);
    设置文本(百分比文本(0));
    设置素材ID(素材ID);
    取消动作_ = std::move(取消动作);
    // Without an action the export cannot be cancelled: 请求取消 then returns at once, and waiters
    // stay queued until the export ends by itself.
    设置可取消(static_cast<bool>(取消动作_));
}

void 导出状态模型::请求取消() {
    if (!正在导出_ || !可取消_) return;
    设置文本(本地化("正在取消导出…"));
    if (取消动作_) {
        // A copy: the action may start or end an export and replace itself.
        auto action = 取消动作_;
        action();
    }
}

void 导出状态模型::更新进度(const 导出进度& 进度) {
    // std::clamp would let NaN through to std::lround, which has no defined result for it.
    const double f = std::isnan(进度.百分比) ? 0.0 : std::clamp(进度.百分比, 0.0, 1.0);
    设置百分比(f);
    设置文本(百分比文本(f));
}

void 导出状态模型::结束(const QString& 文本) {
    设置正在导出(false);
    设置文本(文本);
    设置素材ID(std::nullopt);
    取消动作_ = nullptr;
    设置可取消(false);
    // Last, because a waiter may call 开始导出 at once and any reset made after it would overwrite the
    // new export's state.
    恢复等待者();
}

void 导出状态模型::完成导出(const QString& 完成文本) {
    // 结束 leaves the fraction alone, so a failed export keeps the last one shown.
    设置百分比(1.0);
    结束(完成文本);
}

void 导出状态模型::导出失败(const std::exception& 错误) {
    if (是取消(错误)) return 结束(本地化("已取消导出"));
    // A media-layer failure that reached here unconverted still reads as
    // the export's own case, never as the layer's English detail.
    if (const auto* media = dynamic_cast<const MediaError*>(&错误)) {
        const auto text = 消息(写入阶段错误(*media));
        return 结束(本地化("导出失败：") + QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    结束(本地化("导出失败：") + QString::fromUtf8(错误.what()));
}

void 导出状态模型::导出失败(std::exception_ptr 错误) {
    try {
        // Rethrowing a null pointer is undefined, so null ends the export with an empty detail, as
        // does an exception not derived from std::exception.
        if (错误) std::rethrow_exception(错误);
        导出失败(std::runtime_error(""));
    } catch (const std::exception& e) {
        导出失败(e);
    } catch (...) {
        导出失败(std::runtime_error(""));
    }
}

void 导出状态模型::提示无有效稳定结果() {
    设置正在导出(false);
    设置文本(本地化("当前没有可导出的有效稳定结果，请重新选择需要导出的稳定片段。"));
    设置素材ID(std::nullopt);
    恢复等待者();
}

void 导出状态模型::提示多段结果失效() {
    设置正在导出(false);
    设置文本(本地化("当前多段稳定结果已失效，请重新完成稳定后再导出。"));
    设置素材ID(std::nullopt);
    恢复等待者();
}

void 导出状态模型::取消并等待(std::function<void()> 恢复) {
    if (!正在导出_) {
        if (恢复) 恢复();
        return;
    }
    // Queued before the request: the action may end the export synchronously, and a waiter added
    // after that would miss its resume.
    取消等待者_.push_back(std::move(恢复));
    请求取消();
}

void 导出状态模型::恢复等待者() {
    // Taken out first: a waiter may start another export or wait again.
    auto waiters = std::move(取消等待者_);
    取消等待者_.clear();
    for (auto& w : waiters)
        if (w) w();
}

}  // namespace velmora
