// The sub-commands of quillory-app's "brands" command that live in files of their own. Each adds
// its commands to the "brands" command that BrandsCommands.cpp makes; that file adds them all, in
// one place and a fixed order.
#pragma once

namespace CLI {
class App;
}

namespace quillory::app {

// activate-staged, ensure-baseline (BaselineCommands.cpp)
void addBaselineCommands(CLI::App& brands);
// start, get, mobile-data (BrandManagerCommands.cpp)
void addBrandManagerCommands(CLI::App& brands);
// rollout-state, refresh (BrandSyncCommands.cpp)
void addBrandSyncCommands(CLI::App& brands);

}  // namespace quillory::app
