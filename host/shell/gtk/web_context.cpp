// The one web context of the process: WebKit's default one, except that its
// web processes give memory back under a limit instead of growing with every
// large page they have shown. Under WebKit's WebDriver server it also lets
// the driver have the main window's page.

#include "shell/gtk/app_impl.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quillon::shell {
namespace {

// The web process holds JSC and WebKit heap that only memory pressure makes
// it release; under this limit it starts releasing from a third of it (the
// conservative threshold) and hard from half, and is never killed for it.
// Measured in `make bench` after two 1 MB answers: 400 gave back about twice
// what 500 did within 15 s.
constexpr guint kWebMemoryLimitMb = 400;
// WebKit's own default is 30 s, long after a large answer has been shown.
constexpr double kMemoryPollSeconds = 3.0;

// QUILLON_WEB_MEMORY_LIMIT_MB overrides the limit; 0 is WebKit's default
// (no limit), which the desktop benchmark measures beside it.
guint memory_limit_mb() {
  const char* env = std::getenv("QUILLON_WEB_MEMORY_LIMIT_MB");
  if (!env || !*env) return kWebMemoryLimitMb;
  char* end = nullptr;
  const unsigned long value = std::strtoul(env, &end, 10);
  return end && *end == '\0' && value < 1u << 20 ? static_cast<guint>(value) : kWebMemoryLimitMb;
}

WebKitWebContext* make_context() {
  const guint limit = memory_limit_mb();
  if (limit == 0) return WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit);
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  // Built like the default context, so the page's storage stays where it was.
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  return context;
}

// The driver asks for a browsing context: it gets the main window's view
// (made controlled by automation for this), never a new window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, AppImpl* app) {
  Window* w = app->find("main");
  return w ? w->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, AppImpl* app) {
  const auto& package = app->context.package;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context.config.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(package.version.major),
                                      static_cast<guint64>(package.version.minor),
                                      static_cast<guint64>(package.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app);
}

}  // namespace

void allow_automation(AppImpl& app) {
  WebKitWebContext* context = web_context();
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

WebKitWebContext* web_context() {
  static WebKitWebContext* const context = make_context();  // lives as long as the process
  return context;
}

std::vector<std::filesystem::path> web_data_folders() {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(web_context());
  const char* data = manager ? webkit_website_data_manager_get_base_data_directory(manager) : nullptr;
  const char* cache = manager ? webkit_website_data_manager_get_base_cache_directory(manager) : nullptr;
  // Unset, WebKit keeps them in the user's folders under the program's name.
  const char* name = g_get_prgname();
  std::vector<std::filesystem::path> folders;
  if (data)
    folders.emplace_back(data);
  else if (name)
    folders.push_back(std::filesystem::path(g_get_user_data_dir()) / name);
  if (cache)
    folders.emplace_back(cache);
  else if (name)
    folders.push_back(std::filesystem::path(g_get_user_cache_dir()) / name);
  return folders;
}

}  // namespace quillon::shell
