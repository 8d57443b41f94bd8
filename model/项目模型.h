#pragma once
// The declared shape of a project and the records of tasks run on its
// materials. The application keeps its materials in the material store and
// persists no project; these are fixed here for whoever stores one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/任务进度模型.h"
#include "model/日期.h"
#include "model/模型异常.h"
#include "model/素材模型.h"
#include "model/跟踪片段模型.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

enum class 项目错误 { 素材不存在 };
using 项目异常 = 模型异常<项目错误>;

struct 项目模型 {
    Uuid id;
    std::string 项目名称;
    // In the order they were added.
    std::vector<素材模型> 素材列表;
    日期 创建时间;
    日期 修改时间;
    std::string 应用版本 = "0.1.0";
    std::string 项目版本 = "1.0.0";
    int64_t schemaVersion = 1;

    // Appends (no duplicate check) and stamps 修改时间.
    void 添加素材(素材模型 素材);
    // Removes the first material with the id and stamps 修改时间; false (and
    // nothing changed) when none has it.
    bool 移除素材(const Uuid& 素材ID);
    // Appends the segment to the first material with the id and stamps both
    // that material and the project; throws 项目异常(素材不存在) otherwise.
    void 向素材添加片段(跟踪片段模型 片段, const Uuid& 素材ID);

    friend bool operator==(const 项目模型&, const 项目模型&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("id", r.id);
        f("项目名称", r.项目名称);
        f("素材列表", r.素材列表);
        f("创建时间", r.创建时间);
        f("修改时间", r.修改时间);
        f("应用版本", r.应用版本);
        f("项目版本", r.项目版本);
        f("schemaVersion", r.schemaVersion);
    }
};

enum class 任务类型 { tracking, stabilization, previewRendering };

template <>
struct EnumRaw<任务类型> {
    static constexpr std::array table{std::pair{任务类型::tracking, std::string_view("tracking")},
                                      std::pair{任务类型::stabilization, std::string_view("stabilization")},
                                      std::pair{任务类型::previewRendering, std::string_view("previewRendering")}};
};

std::string_view 标题(任务类型 v);

// One entry of the application's task list.
struct 任务模型 {
    Uuid id;
    Uuid 素材ID;
    任务类型 类型 = 任务类型::tracking;
    任务状态 状态 = 任务状态::notConfigured;
    // Blank by default: nothing done, stage notConfigured.
    任务进度模型 进度;
    日期 创建时间;
    日期 更新时间;

    friend bool operator==(const 任务模型&, const 任务模型&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("id", r.id);
        f("素材ID", r.素材ID);
        f("类型", r.类型);
        f("状态", r.状态);
        f("进度", r.进度);
        f("创建时间", r.创建时间);
        f("更新时间", r.更新时间);
    }
};

struct 任务调度请求 {
    Uuid 素材ID;
    任务类型 类型 = 任务类型::tracking;
};

// A task scheduling boundary that nothing implements yet.
class 任务调度边界 {
public:
    virtual ~任务调度边界() = default;
    virtual void 调度(const 任务调度请求& 请求) = 0;
};

// Every key is required when decoding.
VELMORA_RECORD_CODEC(项目模型);

VELMORA_RECORD_CODEC(任务模型);

}  // namespace velmora
