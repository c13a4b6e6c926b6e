/*
 * Sets up and runs the host application. configure_builder adds the plugins, the managed
 * BackendProcess, the start hook, the main-window listener and the command handler. host_main then
 * builds the configuration on a thread with its own stack, sets the automation flag, builds the
 * app and exits with its run result.
 */
#include "lib/host_main.h"

#include "lib/backend_process.h"
#include "lib/host_commands.h"
#include "shell/fatal.h"
#include "shell/plugins.h"
#include "shell/update/updater.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace quillon_lib {
namespace {

constexpr std::size_t kConfigStackSize = 8 * 1024 * 1024;

// Lives on the caller's stack; this is valid because the caller joins the thread before it
// returns.
struct ConfigJob {
  const quillon::config::AssetTable* assets;
  std::optional<quillon::config::AppContext> result;
};

void* build_config(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  // A failure here ends the process from this thread (noexcept boundary).
  job->result = quillon::config::build_app_context(*job->assets);
  return nullptr;
}

}  // namespace

void configure_builder(quillon::shell::Builder& builder, quillon::shell::plugins::UpdaterOptions updater) {
  // The new version starts its own service; this one must be gone by then.
  updater.before_relaunch = [](quillon::shell::AppHandle& app) { kill_backend(app.state<BackendProcess>()); };
  namespace plugins = quillon::shell::plugins;
  using plugins::StateFlags;
  builder
      .plugin(plugins::window_state(plugins::WindowStateOptions{
          ".window-state.json", StateFlags::kSize | StateFlags::kPosition | StateFlags::kMaximized |
                                    StateFlags::kDecorations | StateFlags::kFullscreen}))
      .plugin(plugins::updater(std::move(updater)))
      .plugin(plugins::shell())
      .plugin(plugins::dialog())
      .plugin(plugins::fs())
      .single_instance(true)
      .manage<BackendProcess>()
      .setup(start_backend)
      .on_window_event(on_main_window_event)
      .invoke_handler(handle_invoke);
}

// Runs build_config on a thread with an 8 MiB stack and joins it. Since a failed build ends the
// process, result holds a value after the join.
quillon::config::AppContext build_context_on_thread(const quillon::config::AssetTable& assets) {
  ConfigJob job{&assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int e = pthread_attr_setstacksize(&attributes, kConfigStackSize);
  pthread_t thread;
  if (e == 0)
    e = pthread_create(
        &thread, &attributes, [](void* a) noexcept { return build_config(a); }, &job);
  pthread_attr_destroy(&attributes);
  if (e != 0)
    quillon::shell::fail_fast(std::string("unable to create thread with 8MiB stack: ") + std::strerror(e) +
                              " (os error " + std::to_string(e) + ")");
  pthread_setname_np(thread, "gen-config");
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

// The first argument, the program name, is skipped, and null entries are ignored. Only the exact
// text "--automation" counts, so "--automation=1" does not.
StartOptions parse_start_options(std::span<const char* const> args) {
  StartOptions options;
  for (const char* arg : args.subspan(args.empty() ? 0 : 1))
    if (arg && std::strcmp(arg, "--automation") == 0) options.automation = true;
  return options;
}

void host_main(const quillon::config::AssetTable& assets, StartOptions options) {
  quillon::shell::Builder builder;
  configure_builder(builder);
  auto context = build_context_on_thread(assets);
  context.automation = options.automation;
  auto app = builder.build(std::move(context));
  if (!app) quillon::shell::fail_fast("error while running quillon application: " + app.error());
  // Exits with the code that run() returns.
  std::exit(app->run());
}

}  // namespace quillon_lib
