#pragma once
// The preview panel of the main window: the selected material's picture
// (source or stabilized, fitted or zoomed), its title, the centre guides and
// the overlays; the empty-material guide when nothing is selected.
//
// Built from the long-lived states it binds to, which must outlive it. The
// window hands it the selected material with 设置素材 on every selection and
// on every change of that material, and loads the same material into the
// player state itself (播放器状态::载入素材); the panel never loads media.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "model/素材模型.h"
#include "stabilization/values/目标稳定预览模式.h"
#include "stabilization/values/稳定配置快照.h"
#include "ui/preview/state/目标框手势控制器.h"
#include "ui/preview/views/视频播放器视图.h"

class QLabel;

namespace velmora {

class PlaybackPlayer;
struct PlayerFrame;
class WholeFrame正式分析会话;
class 播放器状态;
class 目标稳定构图控制状态;
class 源媒体信息服务;
class 视频预览区状态;
class 空素材引导视图;
class 专业GPU稳定预览视图;
class 预览参考线层;
class 预览倍率菜单;
class 源媒体信息HUD;
class 预览底部控制条;
class 跟踪状态徽标;
class 预览变换状态;
class 跟踪会话;
class 导出稳定配置状态;
class 预览交互层;
class 目标框覆盖层;
class 预览按键监视;

class 视频预览区 : public QWidget {
public:
    struct 输入 {
        播放器状态& 播放器;
        预览变换状态& 预览;
        目标稳定构图控制状态& 构图;
        // Each may be null: no source description, no whole-frame picture,
        // no tracking status, no export settings kept in step.
        源媒体信息服务* 源媒体信息 = nullptr;
        WholeFrame正式分析会话* 整画面 = nullptr;
        跟踪会话* 跟踪 = nullptr;
        导出稳定配置状态* 导出配置 = nullptr;
        // Opens the import of materials (the empty guide's button).
        std::function<void()> 导入动作 = {};
        // Commits the framing being edited to the current material.
        std::function<void()> 提交正式构图 = {};
        // Stores the user's choice between the source and the stabilized picture.
        std::function<void(目标稳定预览模式)> 设置预览显示偏好 = {};
        // Stores the preview's stabilization settings on a material.
        std::function<void(const Uuid&, const 稳定配置快照&)> 保存稳定预览配置 = {};
        // Box editing on the picture: without an edit state there is no box
        // overlay; without the key bindings there is no temporary pan.
        目标框交互状态* 目标框编辑 = nullptr;
        const 快捷键管理器* 快捷键 = nullptr;
        目标框手势控制器::动作 目标框动作 = {};
    };

    explicit 视频预览区(输入 in, QWidget* parent = nullptr);
    ~视频预览区() override;

    void 设置素材(const std::optional<素材模型>& 素材);

    视频预览区状态& 状态() { return *状态_; }
    视频播放器视图* 播放器视图() const { return 播放器视图_; }
    // The GPU stabilized preview, made when OpenGL serves (else null); it
    // draws in place of the player view while it shows a stabilized picture.
    专业GPU稳定预览视图* GPU预览() const { return GPU视图_; }
    bool 正由GPU绘制() const;
    空素材引导视图* 空素材引导() const { return 引导_; }
    源媒体信息HUD* 源媒体徽标() const { return 源媒体_; }
    预览倍率菜单* 倍率菜单() const { return 倍率_; }
    预览底部控制条* 控制条() const { return 控制条_; }
    跟踪状态徽标* 跟踪徽标() const { return 跟踪徽标_; }
    预览交互层* 交互层() const { return 交互层_; }
    目标框覆盖层* 目标框层() const { return 覆盖层_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct 画面组成;
    std::optional<画面组成> 组成画面(const PlayerFrame& 帧) const;
    void 同步GPU预览();
    void 同步预览几何();
    void 同步稳定轨迹();
    void 更新跟踪预览图像(bool 跟踪预览中);
    void 刷新层();
    void 布局浮层();
    void 刷新目标框();
    std::optional<视频播放器视图::绘制方式> 帧变换(const PlayerFrame& 帧) const;
    // The stabilizing transform of the frame on screen while the stabilized
    // picture is shown (content points to content points); none otherwise.
    std::optional<QTransform> 稳定画面变换() const;

    输入 in_;
    std::unique_ptr<视频预览区状态> 状态_;
    视频播放器视图* 播放器视图_;
    专业GPU稳定预览视图* GPU视图_ = nullptr;
    bool GPU故障_ = false;
    QLabel* 占位_;
    QLabel* 状态徽标_;
    QLabel* 标题_;
    空素材引导视图* 引导_;
    预览参考线层* 参考线_;
    源媒体信息HUD* 源媒体_;
    预览倍率菜单* 倍率_;
    预览底部控制条* 控制条_;
    跟踪状态徽标* 跟踪徽标_ = nullptr;
    临时平移按键状态 平移按键_;
    预览交互层* 交互层_ = nullptr;
    目标框覆盖层* 覆盖层_ = nullptr;
    预览按键监视* 按键监视_ = nullptr;
    bool 上次跟踪预览_ = false;
};

}  // namespace velmora
