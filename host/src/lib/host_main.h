#pragma once

#include "config/asset_table.h"
#include "shell/app.h"
#include "shell/update/updater.h"

#include <span>

namespace quillon_lib {

// Registers the plugins (in their start-up order), the managed state and the
// three handlers on a builder. Test builds pass their own update settings.
void configure_builder(quillon::shell::Builder& builder, quillon::shell::plugins::UpdaterOptions updater = {});

// Builds the configuration on its own thread with an 8 MiB stack and waits
// for it; a thread that cannot be started ends the process.
quillon::config::AppContext build_context_on_thread(const quillon::config::AssetTable& assets);

// What the command line asks for. Only --automation means anything; other
// arguments are ignored, as they always were.
struct StartOptions {
  bool automation = false;
};
StartOptions parse_start_options(std::span<const char* const> args);

// The executable's main function: builds and runs the application; never
// returns.
[[noreturn]] void host_main(const quillon::config::AssetTable& assets, StartOptions options = {});

}  // namespace quillon_lib
