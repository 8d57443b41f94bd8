#pragma once
// The library column: header with the count, the import button, a hint
// line, and one card per material (or the empty view). Files dropped on it
// are imported; removals that the store wants confirmed are asked here.
// It observes the material store and calls back for every other effect.

#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QWidget>

#include "pipeline/batch/流水线业务状态.h"
#include "pipeline/coordination/素材状态.h"

class QLabel;
class QMimeData;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class 视频缩略图缓存服务;
class 素材卡片;
class 空素材库视图;

class 素材库视图 : public QWidget {
public:
    struct 动作集 {
        std::function<void()> 导入动作;
        // Adds the files not listed yet; answers the ids really added.
        std::function<std::vector<Uuid>(const std::vector<std::filesystem::path>&)> 导入文件;
        std::function<bool(const Uuid&)> 选择动作;
        std::function<素材移除操作结果(const Uuid&)> 移除动作;
        std::function<素材移除操作结果()> 确认移除动作;
        std::function<void(const Uuid&)> 重置动作;
        std::function<void(const Uuid&, 稳定模式)> 稳定模式变更;
    };

    素材库视图(素材状态& store, 视频缩略图缓存服务* thumbnails, 动作集 actions, QWidget* parent = nullptr);

    void 设置流水线摘要(std::map<Uuid, 每素材流水线摘要> summaries);
    // What is wrong with each material, shown on its card's status line.
    void 设置素材问题(std::map<Uuid, std::string> problems);
    // The materials done on their own road (the application state's 素材已完成).
    void 设置已完成素材(std::set<Uuid> done);
    void 设置流水线运行中(bool running);
    void 设置正在导出(bool exporting);

    // Imports the local movie files among `urls` as a drop would.
    void 导入拖放(const QMimeData& data);

    std::optional<QString> 提示文本() const { return hint_; }
    素材卡片* 卡片(const Uuid& id) const;
    int 卡片数() const { return int(cards_.size()); }
    bool 拖放中() const { return dragging_; }
    QPushButton* 导入按钮() const { return importButton_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void 同步卡片();
    void 同步卡片一次();
    void 刷新卡片状态();
    void 排列卡片();
    void 刷新移除确认();
    void 设置提示(std::optional<QString> text);
    void 设置拖放中(bool on);

    素材状态& store_;
    视频缩略图缓存服务* thumbnails_;
    动作集 actions_;
    std::map<Uuid, 每素材流水线摘要> summaries_;
    std::map<Uuid, std::string> problems_;
    std::set<Uuid> done_;
    bool pipelineRunning_ = false;
    bool exporting_ = false;
    bool dragging_ = false;
    bool syncing_ = false;
    bool resyncWanted_ = false;
    std::optional<QString> hint_;

    QLabel* count_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    空素材库视图* empty_ = nullptr;
    QWidget* dropOverlay_ = nullptr;
    std::map<Uuid, 素材卡片*> cards_;
    QMessageBox* removalBox_ = nullptr;
};

}  // namespace velmora
