#pragma once
// Inside the GTK window shell: the application's state and its windows.
// Everything here runs on the main thread unless it says otherwise.

#include "shell/app.h"
#include "shell/event_registry.h"
#include "shell/gtk/handles.h"
#include "shell/router.h"
#include "shell/write_scope.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace quillon::shell {

// Runs `fn` on the main thread: at once when called there, else queued in
// call order.
void run_on_main(std::function<void()> fn);

struct Window {
  AppImpl* app = nullptr;
  config::WindowConfig config;
  GtkWindow* gtk = nullptr;       // owned by GTK as a toplevel
  WebKitWebView* view = nullptr;  // the window's child
  GObjectPtr<WebKitUserContentManager> content;
  int width = 0, height = 0;  // last configured, logical pixels
  int x = INT_MIN, y = INT_MIN;
  struct Press {
    guint button = 0;
    guint32 time = 0;
    int x_root = 0, y_root = 0;
  } last_press;          // where window drags start
  int edge_cursor = -1;  // the resize edge whose cursor shows, or -1

  ~Window();
  int scale() const;
};

class AppImpl {
 public:
  AppImpl(config::AppContext context, std::vector<Plugin> plugins);
  ~AppImpl();

  config::AppContext context;
  std::vector<Plugin> plugins;
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::vector<SetupHook> setup_hooks;
  std::vector<WindowEventListener> window_listeners;
  InvokeHandler invoke_handler;
  bool developer_tools = false;
  bool single_instance = false;

  const std::string bridge_key;
  CommandRouter router;
  EventRegistry events;
  std::map<std::string, std::unique_ptr<Window>> windows;
  GThreadPool* tasks = nullptr;
  // Where the page may write; the save dialog adds the paths it answers.
  std::unique_ptr<WriteScope> write_scope;
  // Hooks of the shell's own plugins: a window just made (not yet shown), its
  // events before the application's listeners, the end of the event loop.
  std::vector<std::function<void(Window&)>> window_created_hooks;
  std::vector<std::function<void(Window&, WindowEvent)>> window_event_hooks;
  std::vector<std::function<void()>> loop_end_hooks;
  int exit_code = 0;
  bool quit_requested = false;
  bool failed = false;  // a failure message shows: no window shows again

  AppHandle handle() { return AppHandle(this); }
  Window* find(const std::string& label);
  std::expected<void, std::string> create_window(const config::WindowConfig& config);

  // From the window's signals.
  void notify(Window& window, WindowEvent event);
  void destroyed(Window& window);
  // Closes every window as the user would; the loop ends once they are gone.
  void close_all();
  void bridge_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);

  // Delivers an event to the pages that listen for it.
  void emit(std::string_view event, const EventTarget& target, const nlohmann::json& payload);
  void quit(int code);
};

// False when another instance runs (it was asked to raise its window).
bool claim_instance(AppImpl& app);
// Raises and focuses the window, stamped with the display server's time now:
// a window manager that prevents focus stealing may refuse an unstamped
// request while another window of ours still has the focus.
void present_now(GtkWindow* window);

// The web context of every web view; made at the first call.
WebKitWebContext* web_context();
// Where the web context keeps the pages' storage and its caches.
std::vector<std::filesystem::path> web_data_folders();
// Lets WebKit's WebDriver server drive the main window's view (which must be
// made controlled by automation). Only with --automation.
void allow_automation(AppImpl& app);

void register_asset_scheme(AppImpl& app);
void unregister_asset_scheme(AppImpl& app);
void register_core_commands(AppImpl& app);
void register_path_commands(AppImpl& app);
void register_image_commands(AppImpl& app);  // with resources, menus, tray
// The folder a path variable of the file-system scope stands for ("$HOME").
std::optional<std::filesystem::path> scope_folder(const AppImpl& app, std::string_view variable);
// The app's own folders, which the page never writes: its data, configuration
// and cache, the web views' storage and the application itself.
std::vector<std::filesystem::path> own_folders(const AppImpl& app);

}  // namespace quillon::shell
