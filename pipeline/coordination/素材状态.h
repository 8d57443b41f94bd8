#pragma once
// The application's in-memory list of imported materials, the current
// selection and the material that waits for a removal confirmation. Every
// edit copies one material, lets a stateless service change the copy and
// writes it back only on success, so a refused edit leaves the stored
// material untouched. Main thread only; observers see every write of the
// three published fields through the notifier.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "model/时间线范围管理服务.h"
#include "model/目标框管理服务.h"
#include "model/素材模型.h"
#include "platform/notifier.h"

namespace velmora {

enum class 素材移除操作结果 { 已移除, 需要确认, 素材不存在, 流水线运行中 };

class 素材状态 {
public:
    enum 字段 { 素材列表字段, 当前素材ID字段, 待确认移除素材ID字段 };

    const std::vector<素材模型>& 素材列表() const { return 素材列表_; }
    const std::optional<Uuid>& 当前素材ID() const { return 当前素材ID_; }
    const std::optional<Uuid>& 待确认移除素材ID() const { return 待确认移除素材ID_; }

    std::optional<素材模型> 当前素材() const;
    std::optional<size_t> 当前素材索引() const;
    std::optional<素材模型> 查找素材(const Uuid& id) const;

    // Keeps each material whose file is not listed yet (new ones are not
    // compared with each other); the first kept one becomes current when
    // nothing is.
    void 添加素材(const std::vector<素材模型>& 素材);
    void 添加素材URL(const std::vector<std::filesystem::path>& urls);
    void 选择素材(const Uuid& id);
    素材移除操作结果 移除素材(const Uuid& id, bool 已确认);
    素材移除操作结果 确认移除素材();
    void 取消待确认移除();
    // No materials, none current, none awaiting removal (in that order of writes).
    void 清空();
    // True when the material exists; writes only when something changed.
    bool 重置素材(const Uuid& id);

    // Field changes of one material; an unknown id changes nothing.
    void 更新素材(const Uuid& id, const std::function<void(素材模型&)>& 修改);
    void 设置稳定模式(const Uuid& id, 稳定模式 模式);
    void 设置缩略图状态(const Uuid& id, 缩略图状态 状态);
    void 设置当前任务状态(const Uuid& id, 任务状态 状态);
    void 设置片段跟踪状态(跟踪片段状态 状态, const Uuid& 素材ID, const Uuid& 片段ID);
    void 设置当前素材片段跟踪状态(跟踪片段状态 状态, const Uuid& 片段ID);
    void 保存跟踪结果(const 跟踪结果& 结果);
    void 绑定单段正式导出目标(const Uuid& 素材ID, const Uuid& 片段ID);
    void 绑定多段正式导出目标(const Uuid& 素材ID, const std::optional<std::vector<Uuid>>& 期望排序片段ID);
    时间线范围操作结果 设置目标稳定子模式(const Uuid& 素材ID, 目标稳定子模式 子模式, bool 已确认);

    // Edits of the current material through the range and box services.
    时间线范围操作结果 创建跟踪范围(double 入点, double 出点);
    时间线范围操作结果 选择跟踪范围(const Uuid& 片段ID);
    void 取消选择跟踪范围();
    时间线范围操作结果 调整跟踪范围(const Uuid& 片段ID, double 入点, double 出点);
    时间线范围操作结果 移动跟踪范围(const Uuid& 片段ID, double 新开始);
    时间线范围操作结果 删除跟踪范围(const Uuid& 片段ID);
    时间线范围操作结果 删除当前激活跟踪范围();
    目标框操作结果 设置目标框(std::optional<Uuid> 片段ID, double x, double y, double 宽度, double 高度,
                              double 初始化时间);
    目标框操作结果 删除目标框(std::optional<Uuid> 片段ID);
    void 绑定待绑定目标框();
    void 清除单段正式导出目标(std::optional<Uuid> 片段ID);
    void 清除多段正式导出目标();

    Notifier& notifier() { return notifier_; }

private:
    std::optional<size_t> 索引(const Uuid& id) const;
    void 写回(size_t i, 素材模型 m);
    void 盖更新时间(size_t i);
    void 设置当前(std::optional<Uuid> id);
    template <class Result, class Edit>
    Result 编辑当前(Result 无当前, Edit&& edit);

    std::vector<素材模型> 素材列表_;
    std::optional<Uuid> 当前素材ID_;
    std::optional<Uuid> 待确认移除素材ID_;
    Notifier notifier_;
};

}  // namespace velmora
