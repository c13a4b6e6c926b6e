/*
 * Serves the page's update commands. check fetches the manifest and stores a newer offer under a
 * fresh rid; download stages that rid's package; install verifies and swaps it in, then ends the
 * app so the new executable starts; download_and_install does both. Commands run as spawned tasks,
 * so the shared Updater state sits behind one mutex.
 */
#include "shell/update/updater.h"

#include "shell/update/client.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace quillon::shell::plugins {
namespace {

using nlohmann::json;
namespace upd = quillon::shell::update;

// What a check found, kept by rid so later commands reuse its manifest and request headers.
struct Pending {
  upd::Manifest manifest;
  upd::Headers headers;
  std::shared_ptr<upd::Staging> downloaded;  // set once the package is on disk
};

// Shared by the plugin's closures; mutex guards pending, next_rid, installing and each Pending's
// downloaded.
struct Updater {
  UpdaterOptions options;
  std::optional<AppHandle> app;
  std::mutex mutex;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending;  // by rid
  std::int64_t next_rid = 1;
  bool installing = false;

  // Rebuilt on each use from the current config: the first endpoint, or empty when none is
  // configured; platform and timeouts keep their defaults.
  upd::Settings settings() const {
    const auto& ctx = app->context();
    return upd::Settings{ctx.config.updater.endpoints.empty() ? std::string() : ctx.config.updater.endpoints.front(),
                         ctx.config.updater.pubkey, ctx.package.version.to_string(), options.ca_file};
  }

  std::shared_ptr<Pending> find(const json& args) {
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_integer()) return nullptr;
    std::lock_guard lock(mutex);
    auto it = pending.find(rid->get<std::int64_t>());
    return it == pending.end() ? nullptr : it->second;
  }
};

json metadata(std::int64_t rid, const upd::Manifest& m, const std::string& current) {
  return {{"rid", rid},
          {"currentVersion", current},
          {"version", m.version.text},
          {"date", m.date ? json(*m.date) : json(nullptr)},
          {"body", m.notes ? json(*m.notes) : json(nullptr)},
          {"rawJson", m.raw}};
}

// Without an integer onEvent no sink is made; otherwise each event goes to that channel of the
// calling window.
upd::ProgressSink channel_of(const Updater& u, const Invocation& call) {
  auto id = call.args.find("onEvent");
  if (id == call.args.end() || !id->is_number_integer()) return {};
  return [app = *u.app, label = call.window_label, channel = id->get<std::int64_t>()](const json& event) {
    app.send_to_channel(label, channel, event);
  };
}

std::expected<void, std::string> download(Updater& u, Pending& p, const upd::ProgressSink& progress) {
  auto dir = u.app->resource_dir();
  if (!dir) return std::unexpected("could not download the update: the application's folder is unknown");
  auto staging = upd::Staging::create(*dir);
  if (!staging) return std::unexpected(staging.error());
  // If the download fails, stored is released on return and never reaches Pending.
  auto stored = std::make_shared<upd::Staging>(std::move(*staging));
  if (auto r = upd::download(u.settings(), p.manifest.package, p.headers, *stored, progress); !r) return r;
  std::lock_guard lock(u.mutex);
  // A repeated download replaces, and so releases, the earlier staging.
  p.downloaded = std::move(stored);
  return {};
}

std::expected<void, std::string> install(Updater& u, Pending& p) {
  // Taken out, so the staging folder goes when this returns: after a failure
  // the package is of no more use, after a success it holds the old application.
  std::shared_ptr<upd::Staging> staging;
  {
    std::lock_guard lock(u.mutex);
    staging = std::exchange(p.downloaded, nullptr);
  }
  if (!staging) return std::unexpected("could not install the update: it has not been downloaded");
  auto dir = u.app->resource_dir();
  // The running executable's file name is what install expects in the package and returns for the
  // relaunch.
  auto exe = std::filesystem::read_symlink("/proc/self/exe");
  if (!dir) return std::unexpected("could not install the update: the application's folder is unknown");
  auto installed = upd::install(u.settings(), p.manifest.package, *staging, *dir, exe.filename().string());
  if (!installed) return std::unexpected(installed.error());
  upd::relaunch_at_exit(*installed);
  return {};
}

// The page has heard of the success; the new application starts once this
// one has ended its event loop.
void finish_install(Updater& u) {
  AppHandle app = *u.app;
  if (u.options.before_relaunch) u.options.before_relaunch(app);
  app.exit(0);
}

// One update command, run on the task runtime.
void run(Updater& u, const Invocation& call, const Responder& r) {
  const std::string& c = call.command;
  if (c == "check") {
    auto headers = upd::parse_headers(call.args.value("headers", json(nullptr)));
    if (!headers) return r.reject(headers.error());
    auto settings = u.settings();
    auto found = upd::check(settings, *headers);
    if (!found) return r.reject(found.error());
    // No newer version resolves with null and stores nothing.
    if (!*found) return r.resolve(nullptr);
    std::int64_t rid;
    {
      std::lock_guard lock(u.mutex);
      rid = u.next_rid++;
      u.pending[rid] = std::make_shared<Pending>(Pending{**found, *headers, nullptr});
    }
    return r.resolve(metadata(rid, **found, settings.current_version));
  }
  auto pending = u.find(call.args);
  if (!pending) return r.reject("no checked update with that rid");
  {
    std::lock_guard lock(u.mutex);
    // Checked and set under one lock, so of two concurrent installs only one proceeds; a plain
    // download is never refused here.
    if (c != "download" && u.installing) return r.reject("an update is already being installed");
    if (c != "download") u.installing = true;
  }
  // A default expected<void> holds success, so "install" goes straight to the install step.
  std::expected<void, std::string> result;
  if (c == "download" || c == "download_and_install") result = download(u, *pending, channel_of(u, call));
  if (result && c != "download") result = install(u, *pending);
  if (c != "download") {
    std::lock_guard lock(u.mutex);
    // Cleared before responding, so a failed install can be retried.
    u.installing = false;
  }
  if (!result) return r.reject(result.error());
  // Resolved before finish_install, so the page hears of the success before the app exits.
  r.resolve(nullptr);
  if (c != "download") finish_install(u);
}

}  // namespace

Plugin updater(UpdaterOptions options) {
  auto state = std::make_shared<Updater>();
  state->options = std::move(options);
  Plugin plugin{"updater", {}, {}};
  plugin.init = [state](AppHandle app) { state->app = app; };
  // What an earlier run left staged (it ended during an install) is of no
  // use; a second launch leaves alone what the running instance stages.
  plugin.started = [](AppHandle app) {
    if (auto dir = app.resource_dir()) upd::remove_stale_staging(*dir);
  };
  plugin.commands = [state](const Invocation& call, const Responder& r) {
    static const std::set<std::string> kCommands = {"check", "download", "install", "download_and_install"};
    // Other commands, and any command before init has set the app, get false.
    if (!kCommands.contains(call.command) || !state->app) return false;
    state->app->spawn([state, call, r] { run(*state, call, r); });
    return true;
  };
  return plugin;
}

}  // namespace quillon::shell::plugins
