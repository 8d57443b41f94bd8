#pragma once
// The workspace's glue between the application state and its views: the
// reactions to a material switch, a mode change and a finished whole-frame
// analysis; the framing editor and the one-line feedback the preview and
// the bottom bar share; the batch starts with their folder choice and the
// whole-material confirmation; and the toolbar's export questions. No
// widget here: folder choice is a callback the window supplies.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "model/目标框管理服务.h"
#include "platform/notifier.h"
#include "stabilization/values/目标稳定预览模式.h"
#include "stabilization/values/稳定配置快照.h"
#include "ui/library/state/底部操作区规则.h"
#include "ui/preview/state/目标稳定构图控制状态.h"

namespace velmora {

class 应用状态;

class 主界面联动 {
public:
    enum 字段 { 反馈字段, 当前素材字段 };

    explicit 主界面联动(应用状态& app);
    主界面联动(const 主界面联动&) = delete;
    主界面联动& operator=(const 主界面联动&) = delete;

    应用状态& 应用() { return app_; }
    目标稳定构图控制状态& 构图() { return 构图_; }
    Notifier& notifier() { return notifier_; }

    // The feedback line ("目标框反馈文本").
    const std::optional<QString>& 反馈() const { return 反馈_; }
    void 设置反馈(std::optional<QString> text);

    // Asks for a folder (a modal dialog in the window); none when cancelled.
    std::function<std::optional<std::filesystem::path>(const QString& message,
                                                       const std::optional<std::filesystem::path>& start)>
        选择文件夹;

    // --- Actions of the views ---------------------------------------------------
    void 提交待提交构图();
    bool 选择素材(const Uuid& id);
    std::vector<Uuid> 导入文件(const std::vector<std::filesystem::path>& files);
    void 重置素材(const Uuid& id);
    void 变更稳定模式(const Uuid& id, 稳定模式 mode);
    void 设置预览显示偏好(目标稳定预览模式 mode);
    void 保存稳定预览配置(const Uuid& id, const 稳定配置快照& config);
    void 目标框操作反馈(const 目标框操作结果& result);
    bool 开始整画面分析();
    void 取消整画面分析();
    bool 开始批量稳定();
    bool 确认批量整段();
    bool 开始OFF批量导出();
    const std::vector<QString>& 待确认批量整段素材名称() const { return 待确认名称_; }
    void 清空待确认批量整段() { 待确认名称_.clear(); }

    // --- What the views show -----------------------------------------------------
    底部操作区快照 底部快照();
    // What each card's status line says in place of its target text (see
    // 素材库规则::问题文本); only materials with something to say.
    std::map<Uuid, std::string> 素材问题();
    // The toolbar's export button: enabled, title and help.
    bool 导出可用();
    QString 导出标题();
    QString 导出帮助();

private:
    void 当前素材已切换();
    void 稳定模式已变化();
    void 整画面分析已成功(const std::map<Uuid, Uuid>& 旧, const std::map<Uuid, Uuid>& 新);
    void 观察素材();
    std::optional<std::string> 素材问题(const 素材模型& m);
    std::optional<std::filesystem::path> 建议批量目录() const;
    std::optional<std::filesystem::path> 批量输出目录(bool 自动导出, const QString& message);

    应用状态& app_;
    目标稳定构图控制状态 构图_;
    std::optional<QString> 反馈_;
    std::vector<QString> 待确认名称_;
    std::optional<std::filesystem::path> 待确认目录_;
    // What the reactions last saw: the current material and its mode (none
    // when no material is current), the whole-frame success tokens.
    std::optional<Uuid> 上次素材ID_;
    std::optional<稳定模式> 上次模式_;
    std::map<Uuid, Uuid> 上次令牌_;
    QObject 上下文_;
    Notifier notifier_;
};

}  // namespace velmora
