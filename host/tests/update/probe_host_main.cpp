// The shipped host, built for tests: its update endpoint, public key and
// trusted authority come from the environment instead of the build.

#include "config/asset_table.h"
#include "lib/host_main.h"
#include "shell/fatal.h"

#include <cstdlib>

namespace quillon::embedded {
extern const quillon::config::AssetTable frontend_assets;
}

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

int main() {
  quillon::shell::Builder builder;
  quillon_lib::configure_builder(builder, {.ca_file = env("QUILLON_TEST_UPDATE_CA"), .before_relaunch = {}});
  auto context = quillon_lib::build_context_on_thread(quillon::embedded::frontend_assets);
  context.config.updater.endpoints = {env("QUILLON_TEST_UPDATE_ENDPOINT")};
  context.config.updater.pubkey = env("QUILLON_TEST_UPDATE_PUBKEY");
  auto app = builder.build(std::move(context));
  if (!app) quillon::shell::fail_fast("error while running quillon application: " + app.error());
  std::exit(app->run());
}
