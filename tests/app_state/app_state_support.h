#pragma once
// An application state for tests: its saved settings in a scratch folder,
// otherwise the real objects (the production tracker, the whole-frame
// session, the export engine).

#include <QSettings>
#include <filesystem>
#include <memory>

#include "app/state/应用状态.h"
#include "app/state/应用状态依赖.h"
#include "tests/support/common/test_support.h"

namespace velmora::test {

class AppFixture {
public:
    AppFixture()
        : settings_(std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()),
                                                QSettings::IniFormat)) {
        应用状态::依赖 deps;
        deps.设置存储 = settings_.get();
        app = std::make_unique<应用状态>(std::move(deps));
    }

    ScratchDir dir;

private:
    std::unique_ptr<QSettings> settings_;

public:
    std::unique_ptr<应用状态> app;

    // A copy of a shared clip in the scratch folder.
    std::filesystem::path clip(const std::string& name) const {
        const auto to = dir / name;
        if (!std::filesystem::exists(to)) std::filesystem::copy_file(dataFile(name), to);
        return to;
    }
};

}  // namespace velmora::test
