#pragma once
// The application's scratch clean-up (see platform/core/scratch_file.h),
// with its journal in the application's data folder. The application and
// the development tools that write exports start the same one, so what a
// kill of either left behind is removed by the next start of either.

#include <filesystem>

namespace velmora {

// "<data folder>/Velmora/Velmora/scratch-journal", whatever names the
// running program gave itself; empty when there is no data folder.
std::filesystem::path applicationScratchJournalFolder();

// startScratchCleanup() on that folder. A clean-up that cannot start (no
// data folder, or one that takes no journal) is logged, and the program
// goes on without it.
void startApplicationScratchCleanup();

}  // namespace velmora
