// The application object of the GTK shell: builder, event loop, main-thread
// hand-off, task runtime and managed state.

#include "shell/gtk/app_impl.h"

#include "shell/bridge_protocol.h"
#include "shell/fatal.h"

#include <cxxabi.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace quillon::shell {
namespace {

// Runs once and asks GLib to drop the source. The heap-held function is freed by delete_function,
// the destroy notify, not here.
gboolean run_function(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Takes ownership of the function that spawn pushed, so it is deleted once it has run.
void run_task(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

// Names the shell keeps for its own command groups.
const std::set<std::string> kReservedPluginNames = {"core", "app",       "event", "image",   "menu",
                                                    "path", "resources", "tray",  "webview", "window"};

// Runs a page callback by evaluating script and ignoring the result. The guard makes the call a
// no-op in a page without the internals object. The dump escapes non-ASCII characters and replaces
// invalid UTF-8.
void run_page_callback(WebKitWebView* view, std::int64_t callback, const nlohmann::json& message) {
  std::string script = "window.__SHELL_INTERNALS__&&window.__SHELL_INTERNALS__.runCallback(" +
                       std::to_string(callback) + "," +
                       message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A request to end (kill, Ctrl+C, the session's logout) closes the windows
// as a close does: their state is recorded, the listeners see them go (main
// going stops the service), and the loop then ends with its code.
gboolean on_end_signal(gpointer data) {
  // What the window system already said (a resize, a move) is taken in first, so
  // the recorded state is the one the person last saw.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  // The source stays in place after a signal; run removes it after the loop.
  static_cast<AppImpl*>(data)->close_all();
  return G_SOURCE_CONTINUE;
}

// With these set, WebKit serves its remote inspector on a TCP port that every
// user of the machine reaches. Only developer tools keep them; WebKit's
// WebDriver server gives --automation the first, its channel to the page.
void drop_inspector_variables(bool developer_tools, bool automation) {
  if (developer_tools) return;
  if (!automation) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace

void run_on_main(std::function<void()> fn) {
  // GLib takes ownership of the heap copy. delete_function frees it whether it ran or the source
  // was dropped.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_function, new std::function<void()>(std::move(fn)),
                             delete_function);
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which std::free releases. If demangling fails, the
  // mangled name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// --- AppImpl -----------------------------------------------------------------

AppImpl::AppImpl(config::AppContext ctx, std::vector<Plugin> plugin_list)
    : context(std::move(ctx)), plugins(std::move(plugin_list)), bridge_key(make_bridge_key()), router(context.grants) {}

AppImpl::~AppImpl() {
  // Handlers connected with the Window as their data are disconnected first. Destroying the widget
  // then cannot reach destroyed() and erase from windows while this loop walks the map.
  unregister_asset_scheme(*this);
  for (auto& [label, window] : windows) {
    GtkWindow* gtk = window->gtk;
    g_signal_handlers_disconnect_by_data(gtk, window.get());
    g_signal_handlers_disconnect_by_data(window->view, window.get());
    gtk_widget_destroy(GTK_WIDGET(gtk));
  }
}

Window* AppImpl::find(const std::string& label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

void AppImpl::notify(Window& window, WindowEvent event) {
  for (auto& hook : window_event_hooks) hook(window, event);
  // Shell hooks run before the application's listeners. The label is copied so listeners never
  // hold a reference into the Window.
  AppHandle h = handle();
  const std::string label = window.config.label;
  for (auto& listener : window_listeners) listener(h, label, event);
}

void AppImpl::destroyed(Window& window) {
  const std::string label = window.config.label;
  // Taken out of the map first, so listeners no longer find the window. The extracted node keeps
  // the Window alive until they have run, and reset frees it.
  auto node = windows.extract(label);
  events.forget_window(label);
  AppHandle h = handle();
  for (auto& listener : window_listeners) listener(h, label, WindowEvent::Destroyed);
  node.mapped().reset();
  // When the last window goes, the loop ends with the stored exit code.
  if (windows.empty()) quit(exit_code);
}

void AppImpl::close_all() {
  // Labels are copied first because destroying a window may erase it from windows. find skips any
  // window that is already gone.
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows) labels.push_back(label);
  for (const auto& label : labels) {
    Window* w = find(label);
    if (!w) continue;
    notify(*w, WindowEvent::CloseRequested);
    gtk_widget_destroy(GTK_WIDGET(w->gtk));
  }
  // Also ends the loop when there were no windows at all, since destroyed() never runs then.
  if (windows.empty()) quit(exit_code);
}

void AppImpl::quit(int code) {
  exit_code = code;
  quit_requested = true;
  // Outside gtk_main only the flag is set, and run then does not start the loop.
  if (gtk_main_level() > 0) gtk_main_quit();
}

void AppImpl::emit(std::string_view event, const EventTarget& target, const nlohmann::json& payload) {
  for (const auto& delivery : events.emit(event, target, payload)) {
    Window* w = find(delivery.window_label);
    if (!w || !w->view) continue;
    run_page_callback(w->view, delivery.handler, delivery.message);
  }
}

// --- WindowHandle / AppHandle --------------------------------------------------

void WindowHandle::show() const {
  // Captures the label, not a Window pointer, so a window closed before the queued call runs is
  // simply not found. Nothing shows once a failure message is up.
  run_on_main([app = app_, label = label_] {
    Window* w = app->find(label);
    if (w && !app->failed) gtk_widget_show(GTK_WIDGET(w->gtk));
  });
}

void WindowHandle::close() const {
  run_on_main([app = app_, label = label_] {
    if (Window* w = app->find(label)) gtk_window_close(w->gtk);
  });
}

#ifdef GDK_WINDOWING_X11
namespace {
gboolean present_once_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  // Disconnects itself, so it presents only on the first map after the request.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(present_once_mapped), nullptr);
  gtk_window_present_with_time(GTK_WINDOW(widget), gdk_x11_get_server_time(gtk_widget_get_window(widget)));
  return FALSE;
}
}  // namespace
#endif

void present_now(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown && GDK_IS_X11_WINDOW(shown)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(shown));
    // A window manager drops an activation that comes before it has mapped
    // the window (a window just shown): it is asked again once mapped.
    if (gdk_window_get_state(shown) & GDK_WINDOW_STATE_WITHDRAWN) {
      // Any pending handler is removed first, so repeated calls leave just one.
      g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(present_once_mapped), nullptr);
      g_signal_connect(window, "map-event", G_CALLBACK(present_once_mapped), nullptr);
    }
    return;
  }
#endif
  gtk_window_present(window);
}

void WindowHandle::focus() const {
  run_on_main([app = app_, label = label_] {
    Window* w = app->find(label);
    if (w && !app->failed) present_now(w->gtk);
  });
}

void* AppHandle::state_of(const std::type_info& type) const {
  auto it = impl_->states.find(std::type_index(type));
  // A type never passed to manage ends the process, naming the demangled type.
  if (it == impl_->states.end()) fail_fast("state() called before manage() for " + type_name(type));
  return it->second.get();
}

std::expected<std::filesystem::path, std::string> AppHandle::resource_dir() const {
  std::error_code ec;
  // Resolves the running executable's link; the folder that holds it is the resource folder.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return exe.parent_path();
}

void AppHandle::spawn(std::function<void()> task) const {
  GErrorPtr error;
  auto* item = new std::function<void()>(std::move(task));
  // If there is no pool or it refuses the item, the item is owned here and run on the calling
  // thread. The task still runs once and is freed.
  if (!impl_->tasks || !g_thread_pool_push(impl_->tasks, item, out(error))) {
    // No runtime (not running yet, or it failed): run it here instead.
    std::unique_ptr<std::function<void()>> owned(item);
    (*owned)();
  }
}

void AppHandle::exit(int code) const {
  // The quit runs on the main thread, where the GTK loop is.
  run_on_main([impl = impl_, code] { impl->quit(code); });
}

const config::AppContext& AppHandle::context() const { return impl_->context; }

void AppHandle::send_to_channel(std::string window_label, std::int64_t channel, nlohmann::json message) const {
  run_on_main([impl = impl_, label = std::move(window_label), channel, message = std::move(message)] {
    Window* w = impl->find(label);
    if (!w || !w->view) return;
    run_page_callback(w->view, channel, message);
  });
}

namespace {
struct FdWatch {
  int fd;
  std::function<bool()> ready;
};
}  // namespace

void AppHandle::watch_fd(int fd, std::function<bool()> ready) const {
  run_on_main([fd, ready = std::move(ready)]() mutable {
    // The watch owns the descriptor. When ready returns false or the source is removed, the
    // destroy callback closes fd and frees the FdWatch.
    g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer data) -> gboolean {
          return static_cast<FdWatch*>(data)->ready() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new FdWatch{fd, std::move(ready)},
        [](gpointer data) {
          auto* watch = static_cast<FdWatch*>(data);
          ::close(watch->fd);
          delete watch;
        });
  });
}

void AppHandle::emit(std::string event, nlohmann::json payload) const {
  run_on_main([impl = impl_, event = std::move(event), payload = std::move(payload)] {
    // A default EventTarget is of kind Any, so it reaches every listener of the event.
    impl->emit(event, EventTarget{}, payload);
  });
}

void AppHandle::fail_with_message(std::string text, int code, std::chrono::seconds timeout) const {
  // Printed at once on the calling thread, even when this failure's dialog never shows because an
  // earlier one did.
  g_printerr("%s\n", text.c_str());
  run_on_main([impl = impl_, text = std::move(text), code, timeout] {
    if (impl->failed) return;  // the first failure is the one shown
    impl->failed = true;
    // Every window is hidden, and the failed flag keeps show and focus from raising any again.
    for (auto& [label, window] : impl->windows) gtk_widget_hide(GTK_WIDGET(window->gtk));
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), impl->context.config.product_name.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    constexpr gint kTimedOut = 1;  // an application-defined response
    // The timer answers the dialog with kTimedOut, which ends gtk_dialog_run. If the person closed
    // it first, the pending timer is removed so it never fires on a destroyed dialog.
    const guint timer = g_timeout_add_seconds(
        static_cast<guint>(timeout.count()),
        [](gpointer d) {
          gtk_dialog_response(GTK_DIALOG(d), kTimedOut);
          return G_SOURCE_REMOVE;
        },
        dialog);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) != kTimedOut) g_source_remove(timer);
    gtk_widget_destroy(dialog);
    // The code given reaches quit after the dialog, so run returns it.
    impl->quit(code);
  });
}

// --- App -------------------------------------------------------------------------

App::App(std::unique_ptr<AppImpl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;

App::~App() {
  // With immediate FALSE and wait TRUE, queued tasks still run, and this returns only when all are
  // done.
  if (impl_ && impl_->tasks) g_thread_pool_free(impl_->tasks, FALSE, TRUE);
}

AppHandle App::handle() { return impl_->handle(); }

int App::run() {
  AppImpl& app = *impl_;
  GErrorPtr error;
  // Up to four worker threads, not exclusive to this pool.
  app.tasks = g_thread_pool_new(run_task, nullptr, 4, FALSE, out(error));
  if (!app.tasks) {
    std::string message = error ? error->message : "unknown error";
    fail_fast("Failed to setup app: task runtime: " + message);
  }
  // Another running instance ends this start with code 0, before any signal, plugin or window is
  // set up.
  if (app.single_instance && !claim_instance(app)) return 0;
  std::vector<guint> end_signals;
  // End signals come through GLib sources, so on_end_signal runs inside the loop, not in a signal
  // handler.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) end_signals.push_back(g_unix_signal_add(signal, on_end_signal, &app));
  for (const auto& plugin : app.plugins)
    if (plugin.started) plugin.started(app.handle());
  if (app.context.automation) allow_automation(app);
  for (const auto& config : app.context.config.windows) {
    if (!config.create) continue;
    if (auto created = app.create_window(config); !created) fail_fast("Failed to setup app: " + created.error());
  }
  AppHandle h = app.handle();
  for (auto& hook : app.setup_hooks)
    if (auto r = hook(h); !r) fail_fast("Failed to setup app: " + r.error());
  // The loop starts only if nothing asked to quit and some window exists. Otherwise run goes
  // straight on to the end hooks.
  if (!app.quit_requested && !app.windows.empty()) gtk_main();
  // Removing the signal sources keeps a late signal from reaching an app that is ending.
  for (guint source : end_signals) g_source_remove(source);
  for (auto& hook : app.loop_end_hooks) hook();
  return app.exit_code;
}

// --- Builder ---------------------------------------------------------------------

struct Builder::Parts {
  std::vector<Plugin> plugins;
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::vector<SetupHook> setup_hooks;
  std::vector<WindowEventListener> window_listeners;
  InvokeHandler invoke_handler;
  bool developer_tools = false;
  bool single_instance = false;
  std::string error;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {
#ifdef QUILLON_DEVTOOLS
  parts_->developer_tools = true;
#endif
}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

// A reserved or duplicate name records an error that build returns. The plugin is still appended,
// and only the last error is kept.
Builder& Builder::plugin(Plugin plugin) {
  if (kReservedPluginNames.contains(plugin.name)) {
    parts_->error = "plugin name " + plugin.name + " is reserved";
  } else {
    for (const auto& p : parts_->plugins)
      if (p.name == plugin.name) parts_->error = "plugin " + plugin.name + " is registered twice";
  }
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}

void Builder::add_state(const std::type_info& type, std::shared_ptr<void> value) {
  // A second state of the same type replaces the first.
  parts_->states[std::type_index(type)] = std::move(value);
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup_hooks.push_back(std::move(hook));
  return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
  parts_->window_listeners.push_back(std::move(listener));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::single_instance(bool on) {
  parts_->single_instance = on;
  return *this;
}

Builder& Builder::developer_tools(bool on) {
  parts_->developer_tools = on;
  return *this;
}

std::expected<App, std::string> Builder::build(config::AppContext context) {
  // Errors recorded by plugin are reported here, before GTK starts.
  if (!parts_->error.empty()) return std::unexpected(parts_->error);
  if (!context.assets) return std::unexpected("no embedded assets");
  // Before anything of WebKit starts.
  drop_inspector_variables(parts_->developer_tools, context.automation);
  g_set_prgname(context.config.product_name.c_str());
  // gtk_init_check reports a missing display instead of exiting, as gtk_init would.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");

  auto impl = std::make_unique<AppImpl>(std::move(context), std::move(parts_->plugins));
  impl->states = std::move(parts_->states);
  impl->setup_hooks = std::move(parts_->setup_hooks);
  impl->window_listeners = std::move(parts_->window_listeners);
  impl->invoke_handler = std::move(parts_->invoke_handler);
  impl->developer_tools = parts_->developer_tools;
  impl->single_instance = parts_->single_instance;

  // The grants say where the page may write; nothing else does, and the
  // app's own folders are out of its reach whatever they say.
  const auto fs_scope = impl->context.grants.group_scopes.find("fs");
  AppImpl* scope_app = impl.get();
  // Without an fs scope in the grants, the scope is empty. Variables resolve through scope_folder
  // with the raw AppImpl pointer, which lives as long as the scope because impl owns it.
  impl->write_scope = std::make_unique<WriteScope>(
      fs_scope == impl->context.grants.group_scopes.end() ? config::Scope{} : fs_scope->second,
      [scope_app](std::string_view variable) { return scope_folder(*scope_app, variable); }, own_folders(*impl));
  register_core_commands(*impl);
  register_path_commands(*impl);
  register_image_commands(*impl);
  for (const auto& plugin : impl->plugins) {
    // Each plugin's commands join the router under the plugin's name before its attach hook runs.
    impl->router.add_group(plugin.name, plugin.commands);
    if (plugin.attach) plugin.attach(*impl);
  }
  // Returns false when the application set no invoke_handler, and otherwise the handler's own
  // answer. The captured pointer stays valid because App owns impl.
  impl->router.set_own_handler([app = impl.get()](const Invocation& call, const Responder& responder) {
    if (!app->invoke_handler) return false;
    AppHandle h = app->handle();
    return app->invoke_handler(h, call, responder);
  });
  register_asset_scheme(*impl);
  // Init hooks run last, once commands and the asset scheme are in place.
  for (const auto& plugin : impl->plugins)
    if (plugin.init) plugin.init(impl->handle());
  return App(std::move(impl));
}

}  // namespace quillon::shell
