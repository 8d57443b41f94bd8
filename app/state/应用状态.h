#pragma once
// The application-wide state: one object, made by the application entry and
// kept for the whole process, that owns every long-lived object of the work
// session (materials, whole-frame analyses, the tracking session with the
// production engine, the player and preview states, the export states, the
// source media service, the update check) and the batch pipeline objects it
// makes on first use. The windows reach everything through it.
//
// Main thread only. Its own published values notify through notifier() with
// a 字段 value; the owned objects keep their own notifiers. 主操作字段 is
// sent (once per event-loop turn) whenever anything the bottom bar's primary
// button depends on may have changed.
//
// Rules that span several objects live here, one function per question:
// whether a material can be exported (素材可导出, which for a whole-frame
// material checks the formal result including the file stamp), whether the
// current material is the one tracked last (当前素材为上次跟踪素材), whether
// work runs (批量流水线运行中, 当前工作会话运行中).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "export/导出产品设置.h"
#include "platform/file_stamp.h"
#include "pipeline/coordination/协调应用接口.h"
#include "pipeline/coordination/应用状态记录.h"

namespace velmora {

// The owned objects are held through pointers so that a unit including this
// header does not parse every subsystem: a caller includes the headers of
// the objects it uses (and app/state/应用状态依赖.h to fill 依赖).
class PellmarkParity实验状态;
class R31小目标Planar实验状态;
class R3Planar长时实验状态;
class WholeFrame正式分析会话;
class 任务状态容器;
class 官网更新服务;
class 导出状态模型;
class 导出稳定配置状态;
class 导出产品设置状态;
class 平面实验可视验收状态;
class 快捷键管理器;
class 播放器状态;
class 源媒体信息服务;
class 目标框交互状态;
class 目标框操作结果;
class 缓存管理服务;
class 视频缩略图缓存服务;
class 跟踪事件;
class 跟踪会话;
class 预览变换状态;
struct WholeFrameRenderPlan;
struct 导出产品设置;
struct 批量流水线运行快照;
struct 混合流水线任务快照;
struct 稳定底栏主操作;
struct 稳定配置快照;
enum class 批量处理策略;
enum class 源媒体信息读取错误;

// The readiness of the current material for a single export, checked before
// the save panel opens.
enum class 单素材导出检查 {
    可导出,              // go on; for a whole-frame material 计划 holds the plan seen now
    不可导出,            // an export runs, the material is not current or gone, or mode disabled: say nothing
    多段结果失效,        // the export state already shows its hint
    无有效稳定结果,      // the export state already shows its hint
    需要重新分析全局稳定,  // show the "需要重新分析全局稳定" alert
};

// The outcome of starting a single export after the save panel closed.
enum class 单素材导出结果 {
    已开始,
    未开始,                // nothing to say (material changed, no task)
    需要重新分析全局稳定,  // show the alert
    无法创建导出文件夹,    // show the "无法创建导出文件夹" alert with 导出批次目录错误消息
};

// The file a single export writes: the chosen one, unless something is
// there that the user did not agree to replace, or a queued batch job will
// write it (`批量待写`; the save dialog knew nothing of that); then
// "<stem>_2<ext>", "_3" ... the first name that is neither. Every name is
// fitted to the file system's limit first (fittedFileName).
std::filesystem::path 单素材导出目标路径(const std::filesystem::path& 选择的文件, bool 已同意替换,
                                        const std::function<bool(const std::filesystem::path&)>& 已存在,
                                        const std::set<std::filesystem::path>& 批量待写 = {});

// The name typed in the save dialog as a file of the chosen container, as
// the dialog's one file type promises: kept when its extension is the
// container's in any case; a QuickTime or MPEG-4 extension of the other
// kind (".mov", ".mp4", ".m4v") gives way to the container's; any other
// name gets the container's extension appended.
std::filesystem::path 单素材导出跟随容器(const std::filesystem::path& 所填文件, 导出容器 容器);

class 应用状态 final : public 协调应用接口 {
public:
    enum 字段 {
        当前跟踪任务字段 = 应用状态记录::当前跟踪任务字段,
        最近跟踪任务完成结果字段 = 应用状态记录::最近跟踪任务完成结果字段,
        批量自动导出字段 = 应用状态记录::批量自动导出字段,
        批量输出目录字段 = 应用状态记录::批量输出目录字段,
        主操作字段,
        正在停止字段,
        媒体读取错误字段,
        导入被拒绝字段,
    };

    // How long 停止并清理当前工作会话 may take before it answers false.
    static constexpr std::chrono::milliseconds 默认停止上限{15000};
    // How long the stop waits for a tracking session without a registered
    // job to leave its running state.
    static constexpr std::chrono::milliseconds 无任务跟踪停止上限{5000};

    // What the process normally uses; tests replace parts. Defined in
    // app/state/应用状态依赖.h.
    struct 依赖;

    应用状态();
    explicit 应用状态(依赖 deps);
    ~应用状态() override;
    应用状态(const 应用状态&) = delete;
    应用状态& operator=(const 应用状态&) = delete;

    Notifier& notifier() { return 记录_.notifier(); }

    // --- Owned objects -------------------------------------------------------
    当前批次处理计时& 批次计时() override { return 记录_.批次计时; }
    素材状态& 素材() { return 记录_.素材; }
    const 素材状态& 素材() const { return 记录_.素材; }
    WholeFrame正式分析会话& 整画面() { return *整画面_; }
    任务状态容器& 任务() { return *任务_; }
    播放器状态& 播放器() { return *播放器_; }
    // The planar developer bench; its sheet shows only while 显示平面实验 is set, which nothing in the
    // shipped window does (a developer sets it through the environment at start).
    平面实验可视验收状态& 平面实验() { return *平面实验_; }
    bool 显示平面实验 = false;
    // The long-term planar bench, shown the same way.
    R3Planar长时实验状态& R3平面实验() { return *R3平面实验_; }
    bool 显示R3平面实验 = false;
    // The small-target bench, shown the same way.
    R31小目标Planar实验状态& R31小目标平面实验() { return *R31小目标平面实验_; }
    bool 显示R31小目标平面实验 = false;
    // The parity bench, shown the same way.
    PellmarkParity实验状态& PellmarkParity实验() { return *PellmarkParity实验_; }
    bool 显示PellmarkParity实验 = false;
    预览变换状态& 预览() { return *预览_; }
    目标框交互状态& 目标框编辑() { return *目标框编辑_; }
    导出状态模型& 导出状态() { return *导出状态_; }
    导出稳定配置状态& 导出配置状态() { return *导出配置状态_; }
    导出产品设置状态& 导出产品设置() { return *导出产品设置_; }
    // The process's one key-binding owner, read by menus and the preview's keys.
    快捷键管理器& 快捷键() { return *快捷键_; }
    跟踪会话& 跟踪() { return *跟踪_; }
    源媒体信息服务& 源媒体信息() { return *源媒体信息_; }
    // The process's one thumbnail cache, shared by the library and the timeline.
    视频缩略图缓存服务& 缩略图服务() { return *缩略图服务_; }
    官网更新服务& 更新服务() { return *更新服务_; }
    // The processing-cache folders: measured and emptied from the settings.
    缓存管理服务& 缓存管理() { return *缓存管理_; }
    流水线摘要状态& 流水线摘要() { return 记录_.流水线摘要; }

    // --- Published values --------------------------------------------------
    const std::optional<跟踪任务快照>& 当前跟踪任务() const { return 记录_.当前跟踪任务; }
    const std::optional<跟踪任务完成结果>& 最近跟踪任务完成结果() const { return 记录_.最近跟踪任务完成结果; }
    bool 批量自动导出() const { return 记录_.批量自动导出; }
    void 设置批量自动导出(bool v);
    const std::optional<std::filesystem::path>& 批量输出目录() const { return 记录_.批量输出目录; }
    void 设置批量输出目录(std::optional<std::filesystem::path> 目录);
    const std::optional<std::filesystem::path>& 当前项目导出目录() const { return 记录_.当前项目导出目录; }
    const std::optional<Uuid>& 上一次跟踪素材ID() const { return 记录_.上一次跟踪素材ID; }
    uint64_t 跟踪媒体代() const { return 记录_.跟踪媒体代; }
    // While a stop and clean is under way.
    bool 正在停止() const { return 正在停止_; }

    // --- Pipeline objects, made on first use and kept -------------------------
    双队列流水线协调器& 双队列流水线() override;
    全局稳定流水线分析适配器& 全局稳定分析适配器() override;
    全局稳定自动导出流水线& 全局稳定自动导出状态() override;

    // --- Busy checks -----------------------------------------------------------
    bool 批量流水线运行中();
    bool 当前工作会话运行中();
    // Whether the material's own tracking, single export, analysis or
    // one-material auto-export runs.
    bool 素材工作运行中(const Uuid& 素材ID);

    // --- Closing -------------------------------------------------------------------
    // Stops every kind of work, then clears the session; `完成` is called once
    // on the main thread: true when everything came to rest and the session
    // was cleared, false when something was still running at `上限` (then
    // nothing of the session is cleared). Never blocks the main thread.
    void 停止并清理当前工作会话(std::function<void(bool)> 完成, std::chrono::milliseconds 上限 = 默认停止上限);
    // Empties the work session when nothing runs; false (and nothing changed)
    // otherwise. `完成` may be called before this returns.
    void 清空当前工作会话(std::function<void(bool)> 完成);

    // --- Materials ---------------------------------------------------------------
    // Adds the files not listed yet (a listed file adds nothing) and reads
    // their media descriptions in the background; returns the ids added.
    std::vector<Uuid> 导入素材(const std::vector<std::filesystem::path>& 文件);
    // Media descriptions asked for and not yet written back.
    int 待读取媒体信息数() const { return 待读取媒体信息数_; }
    // Why a material's file could not be read at import ("素材没有视频轨道",
    // "源素材不可访问"); none when it was read or is still being read.
    std::optional<std::string> 媒体读取错误(const Uuid& 素材ID) const;
    // Files taken off the library once their reading showed they cannot be
    // put on one time line (recordings joined end to end), each with the
    // reason, oldest first, until the window has told the user
    // (取出被拒绝导入 empties the list). Notifies 导入被拒绝字段.
    struct 被拒绝导入 {
        std::string 文件名;
        std::string 原因;
    };
    std::vector<被拒绝导入> 取出被拒绝导入() { return std::exchange(被拒绝导入_, {}); }
    bool 选择素材(const Uuid& 素材ID);
    void 切换当前素材(const Uuid& 素材ID) override { 选择素材(素材ID); }
    素材移除操作结果 移除素材(const Uuid& 素材ID);
    素材移除操作结果 确认移除素材();
    void 取消待确认移除() { 素材().取消待确认移除(); }
    bool 重置素材(const Uuid& 素材ID);
    // Refused (false) while the batch pipeline or the material's own work runs.
    bool 设置稳定模式(const Uuid& 素材ID, 稳定模式 模式);

    // --- Export questions ------------------------------------------------------------
    // Whether the material is done on its own road, so that a batch run does
    // not take it again and its card says "稳定完成": a target material
    // tracked to the end with its formal export target (目标跟踪已完成), a
    // whole-frame one with its formal result for the file as it is now.
    bool 素材已完成(const 素材模型& 素材);
    bool 素材可导出(const 素材模型& 素材);
    bool 当前素材可导出();
    bool 当前素材可OFF批量导出();
    bool 当前素材为上次跟踪素材() const;
    bool 可执行OFF批量导出();
    bool 开始OFF批量导出(const std::filesystem::path& 位置, const velmora::导出产品设置& 设置);
    static 稳定配置快照 默认稳定配置快照();
    static velmora::导出产品设置 默认导出参数();
    // "请先选择素材", "请先选择稳定模式", "导出当前目标稳定结果", "导出当前全局稳定结果"
    // or "需要重新分析全局稳定".
    std::string 导出按钮标题();

    // --- Single export -------------------------------------------------------------
    // Before the save panel: the check of the requested (current) material;
    // `计划` receives the whole-frame plan to compare after the panel.
    单素材导出检查 检查单素材导出(const Uuid& 素材ID, std::optional<WholeFrameRenderPlan>* 计划 = nullptr);
    // The name the save panel proposes: "<source stem>_稳定.<container extension>",
    // the stem shortened as the batch's names are where it would not fit.
    std::string 单素材导出建议文件名(const 素材模型& 素材);
    // After the panel: exports to the chosen file with the engine on a
    // worker. `已同意替换` says the dialog asked about a file already there
    // and the user agreed; otherwise a file found there takes the next free
    // "_2", "_3" ... name instead. 无法创建导出文件夹 when the folder is gone.
    单素材导出结果 开始单素材导出(const Uuid& 素材ID, const std::filesystem::path& 选择的文件,
                                  const std::optional<WholeFrameRenderPlan>& 面板前计划, bool 已同意替换);
    // Where the save dialog starts: the folder of the last single export,
    // else the folder holding the project export folder, else none.
    std::optional<std::filesystem::path> 单素材导出起始目录() const;

    // --- Tracking ----------------------------------------------------------------
    跟踪启动结果 开始当前素材跟踪();
    跟踪启动结果 确认跟踪整段();
    跟踪启动结果 启动跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) override;
    void 暂停跟踪();
    void 继续跟踪();
    // Asks the session to cancel and returns at once; the job then ends as 已取消.
    void 取消跟踪() override;

    // --- Batch runs ----------------------------------------------------------------
    bool 开始批量处理(bool 自动导出, const std::optional<std::filesystem::path>& 目录, const 稳定配置快照& 稳定配置,
                      const velmora::导出产品设置& 导出参数, 批量处理策略 策略);
    // Reads the pending materials' files off the main thread, then makes
    // their whole-clip segments and starts the run; `完成` hears, on the main
    // thread, whether it started (false at once while a run or another
    // confirmation is under way).
    void 确认整段并开始批量处理(bool 自动导出, const std::optional<std::filesystem::path>& 目录,
                                const 稳定配置快照& 稳定配置, const velmora::导出产品设置& 导出参数,
                                std::function<void(bool)> 完成);
    std::vector<混合流水线任务快照> 构建批量运行条目(const std::vector<素材模型>& 素材, const 批量流水线运行快照& 运行,
                                                    bool 记录跳过);
    int 可批量处理素材数();
    std::vector<素材模型> 待确认整段素材() const;
    // The start and duration (seconds) of a file's first video track; reads
    // the file, so never on the main thread. None when it cannot be read.
    struct 视频轨道范围 {
        double 开始 = 0;
        double 时长 = 0;
    };
    static std::optional<视频轨道范围> 读取视频轨道范围(const std::filesystem::path& 文件);
    // Reads the material's file off the main thread, then adds its whole-clip
    // segment; `完成` hears on the main thread whether one was made.
    void 创建整段跟踪范围(const Uuid& 素材ID, std::function<void(bool)> 完成);
    // Adds the whole-clip segment from a range read from `文件`; false, and
    // nothing changes, when the material no longer waits for it or names
    // another file.
    bool 创建整段跟踪范围(const Uuid& 素材ID, const std::filesystem::path& 文件, const std::optional<视频轨道范围>& 范围);
    bool 开始批量导出(const std::optional<std::filesystem::path>& 目录, const velmora::导出产品设置& 导出参数,
                      const 稳定配置快照& 稳定配置);
    std::filesystem::path 准备项目导出目录(const std::filesystem::path& 位置) override;

    // --- What the queues use -----------------------------------------------------
    std::vector<素材模型> 素材列表() const override { return 记录_.素材.素材列表(); }
    std::optional<素材模型> 查找素材(const Uuid& 素材ID) const override { return 记录_.素材.查找素材(素材ID); }
    std::optional<Uuid> 当前素材ID() const override { return 记录_.素材.当前素材ID(); }
    void 更新流水线摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                        流水线业务状态 状态, std::optional<std::string> 最后错误) override;
    void 更新导出进度(const Uuid& 素材ID, const Uuid& JobID, double 比例) override;
    void 移除流水线摘要(const Uuid& 素材ID, const Uuid& JobID) override;

    // --- Selection and menu commands ------------------------------------------------
    目标框操作结果 开始选择目标();
    目标框操作结果 删除当前目标框();
    void 删除当前选中对象();
    void 取消当前操作();

    // --- Bottom bar ---------------------------------------------------------------
    // The inputs of the primary button as read now (without the current
    // material pointer, which 当前主操作 fills in).
    稳定底栏主操作 当前主操作();

    // --- Update check -------------------------------------------------------------
    void 启动时检查更新();

private:
    void 设置当前跟踪任务(std::optional<跟踪任务快照> v);
    void 设置最近跟踪任务完成结果(std::optional<跟踪任务完成结果> v);
    void 设置正在停止(bool v);
    // Tracking, a batch, an export or an automatic export runs.
    bool 整画面外工作运行中();
    // The material's tracking (or the job registered for it), its single
    // export or its one-material auto-export runs.
    bool 跟踪或导出运行中(const Uuid& 素材ID);
    void 安排主操作通知();
    // Hands freed memory back to the system once a tracking run, an analysis
    // or an export has ended (seen from the last call); called with the
    // main-operation notice, which follows every change of that work.
    void 工作结束后释放内存();
    // A material whose result an edit undid (a box or range changed after it
    // was done) says so everywhere: a batch line that reported it done goes,
    // and a task state that says done falls back to pending. Nothing changes
    // while a batch or the material's own work runs.
    void 撤销失效的完成状态();
    void 观察(Notifier& n);

    跟踪启动结果 启动跟踪片段();
    void 启动下一跟踪片段();
    void 处理跟踪事件(const 跟踪事件& e, const 跟踪任务快照& 任务, const 跟踪片段任务快照& 片段);
    void 完成最终校验(const 跟踪任务快照& 任务, const 跟踪片段任务快照& 片段);
    void 完成跟踪任务(const 跟踪任务快照& 任务, 跟踪任务终止状态 状态, bool 已建立正式导出身份,
                      std::optional<std::string> 错误);
    void 写入跟踪任务摘要(const 跟踪任务快照& 任务, 流水线业务状态 状态, std::optional<std::string> 消息);
    void 更新跟踪任务进度(const Uuid& 素材ID, 任务状态 状态, const 任务进度模型& 进度);
    void 恢复关闭等待者();
    void 检查跟踪会话空闲();

    void 清空工作会话内容();
    // After a material left the library: its analysis and its batch line go,
    // and the batch time once no line of its unit is left.
    void 素材已移除(const Uuid& 素材ID);
    // Whether a status line was written by the unit of batch work `单元`.
    static bool 摘要属于批次(const 每素材流水线摘要& 摘要, const Uuid& 单元);
    void 只保留批次摘要(const Uuid& 单元);
    void 读取媒体信息(const 素材模型& m);
    // After its description was written back: the whole file checked for
    // recordings joined end to end, which the import then refuses.
    void 检查整段录像(const Uuid& 素材ID, const std::filesystem::path& 文件);
    // Takes the material out of the library as an import refused for `原因`;
    // false when it was not removed.
    bool 拒绝导入(const 素材模型& m, 源媒体信息读取错误 原因);
    // The current material's file, looked at again at most once a second
    // (one stat), on a timer and whenever the state changes: a file changed on disk since it was read (cut short, rewritten)
    // is read again and reloaded in the player, so its card, its time line
    // and the player hold what the file holds now.
    void 检查当前素材文件();
    void 记录读取时文件戳(const Uuid& 素材ID, const std::filesystem::path& 文件);

    // The context of every connection, timer and delivery of this object;
    // dropped first when the object goes, so none of them runs on parts
    // already destroyed.
    std::unique_ptr<QObject> 上下文_ = std::make_unique<QObject>();
    应用状态记录 记录_;
    std::unique_ptr<WholeFrame正式分析会话> 整画面_;
    std::unique_ptr<任务状态容器> 任务_;
    std::unique_ptr<播放器状态> 播放器_;
    std::unique_ptr<预览变换状态> 预览_;
    std::unique_ptr<目标框交互状态> 目标框编辑_;
    std::unique_ptr<导出状态模型> 导出状态_;
    std::unique_ptr<导出稳定配置状态> 导出配置状态_;
    std::unique_ptr<velmora::导出产品设置状态> 导出产品设置_;
    std::unique_ptr<快捷键管理器> 快捷键_;
    std::unique_ptr<跟踪会话> 跟踪_;
    std::unique_ptr<源媒体信息服务> 源媒体信息_;
    std::unique_ptr<视频缩略图缓存服务> 缩略图服务_;
    std::unique_ptr<缓存管理服务> 缓存管理_;
    std::unique_ptr<官网更新服务> 更新服务_;
    std::unique_ptr<平面实验可视验收状态> 平面实验_;
    std::unique_ptr<R3Planar长时实验状态> R3平面实验_;
    std::unique_ptr<R31小目标Planar实验状态> R31小目标平面实验_;
    std::unique_ptr<PellmarkParity实验状态> PellmarkParity实验_;
    std::optional<Uuid> 平面实验素材ID_;

    std::unique_ptr<全局稳定流水线分析适配器> 分析适配器_;
    std::unique_ptr<双队列流水线协调器> 协调器_;
    std::unique_ptr<全局稳定自动导出流水线> 自动导出_;

    std::optional<std::filesystem::path> 单素材导出目录_;
    bool 正在停止_ = false;
    bool 主操作通知已安排_ = false;
    // The work 工作结束后释放内存 saw running last time.
    bool 跟踪运行中_ = false;
    int 分析运行数_ = 0;
    bool 导出运行中_ = false;
    int 待读取媒体信息数_ = 0;
    std::map<Uuid, 源媒体信息读取错误> 媒体读取错误_;
    std::vector<被拒绝导入> 被拒绝导入_;
    // The file's stamp when its media was last asked for, per material.
    std::map<Uuid, FileStamp> 读取时文件戳_;
    std::chrono::steady_clock::time_point 上次文件检查_{};
    // Weak handle the tracking handler and deferred steps hold.
    std::shared_ptr<应用状态*> 自身_;
    bool 正在读取整段范围_ = false;
};

}  // namespace velmora
