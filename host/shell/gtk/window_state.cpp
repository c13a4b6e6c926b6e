// The window-state plugin: restores each window's saved geometry as it is
// created, keeps the records up to date in memory and writes the file once
// the event loop ends (or when the page asks).

#include "shell/window_state.h"
#include "shell/gtk/app_impl.h"
#include "shell/plugins.h"

#include <set>

namespace quillon::shell::plugins {
namespace {

using nlohmann::json;

// Wayland neither reports nor sets window positions.
bool positions_supported(GdkDisplay* display) {
  // Tells Wayland apart by the display's GObject type name; a null display counts as unsupported.
  return display && std::string_view(G_OBJECT_TYPE_NAME(display)) != "GdkWaylandDisplay";
}

// Monitor geometry comes in logical pixels and is multiplied by that monitor's scale. A monitor at
// logical x 1920, width 1920 and scale 2 becomes x 3840, width 3840.
std::vector<PixelRect> monitors_in_pixels(GdkDisplay* display) {
  std::vector<PixelRect> out;
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int s = gdk_monitor_get_scale_factor(m);
    out.push_back({g.x * s, g.y * s, g.width * s, g.height * s});
  }
  return out;
}

// The scale of the monitor under a physical-pixel point, else the window's.
int scale_at(GtkWindow* window, std::optional<std::pair<int, int>> point) {
  // The first monitor containing the point wins. With no point, the loop is skipped and the
  // window's own scale is used, never below 1.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  for (int i = 0; point && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int s = gdk_monitor_get_scale_factor(m);
    if (PixelRect{g.x * s, g.y * s, g.width * s, g.height * s}.contains(point->first, point->second)) return s;
  }
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

// Gives an empty state before the window is realised.
GdkWindowState gdk_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

class WindowStatePlugin {
 public:
  // The store is loaded once, from the user config folder / app identifier / the configured
  // filename.
  WindowStatePlugin(AppImpl& app, WindowStateOptions options)
      : app_(app),
        flags_(options.state_flags),
        store_(std::filesystem::path(g_get_user_config_dir()) / app.context.config.identifier / options.filename) {
    store_.load();
  }

  const std::filesystem::path& file() const { return store_.file(); }

  // A window with no saved record gets its current geometry, size included, recorded as its first
  // record; one with a record has it applied under the configured flags.
  void created(Window& w) {
    created_.insert(w.config.label);
    auto saved = store_.get(w.config.label);
    if (!saved) {
      store_.put(w.config.label, current(w, WindowStateRecord{}, true));
      return;
    }
    apply(w, *saved, flags_);
  }

  // The plan is in physical pixels, and GTK takes logical ones, so the plan is divided by the
  // scale of the target monitor. A saved position of (3840, 200) on a scale-2 monitor becomes a
  // move to (1920, 100). Setting GTK_WIN_POS_NONE stops centring from overriding the move.
  void apply(Window& w, const WindowStateRecord& saved, std::uint32_t flags) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.gtk));
    RestorePlan plan = plan_restore(saved, flags, monitors_in_pixels(display), positions_supported(display));
    const int s = scale_at(w.gtk, plan.position);
    if (plan.apply_decorations) gtk_window_set_decorated(w.gtk, plan.decorated);
    if (plan.position) {
      gtk_window_set_position(w.gtk, GTK_WIN_POS_NONE);
      gtk_window_move(w.gtk, plan.position->first / s, plan.position->second / s);
    }
    if (plan.size && gtk_window_get_resizable(w.gtk)) {
      const int width = plan.size->first / s, height = plan.size->second / s;
      // A realised window has to be resized; before realisation, the default size is the one it
      // will open with.
      if (gtk_widget_get_realized(GTK_WIDGET(w.gtk)))
        gtk_window_resize(w.gtk, width, height);
      else
        gtk_window_set_default_size(w.gtk, width, height);
    }
    if (plan.maximize) gtk_window_maximize(w.gtk);
    if (plan.fullscreen) gtk_window_fullscreen(w.gtk);
    WindowStateRecord kept = saved;
    kept.visible = WindowStateRecord{}.visible;  // never kept here
    store_.put(w.config.label, kept);
  }

  void mapped(Window& w) { shown_.insert(w.config.label); }

  // Resized records the size only when the window is neither minimised, maximised nor fullscreen,
  // and keeps the previous size in size_before_. Moved records the position unless the window is
  // minimised. CloseRequested takes everything current; other events change nothing.
  void event(Window& w, WindowEvent event) {
    auto record = store_.get(w.config.label).value_or(WindowStateRecord{});
    const GdkWindowState state = gdk_state(w.gtk);
    const bool minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    const bool maximized = gtk_window_is_maximized(w.gtk) || (state & GDK_WINDOW_STATE_FULLSCREEN);
    const int s = std::max(1, w.scale());
    if (event == WindowEvent::Resized && !minimized && !maximized && (flags_ & kSize)) {
      int width = 0, height = 0;
      gtk_window_get_size(w.gtk, &width, &height);
      size_before_[w.config.label] = {record.width, record.height};
      record.width = static_cast<std::uint32_t>(width * s);
      record.height = static_cast<std::uint32_t>(height * s);
    } else if (event == WindowEvent::Moved && !minimized && (flags_ & kPosition)) {
      int x = 0, y = 0;
      gtk_window_get_position(w.gtk, &x, &y);
      record.move_to(x * s, y * s);
    } else if (event == WindowEvent::CloseRequested) {
      record = current(w, record, !minimized && !maximized);
    } else {
      return;
    }
    store_.put(w.config.label, record);
  }

  // A maximise can report its new size before the window says it is
  // maximised; the size from before that configure is the one to keep.
  void state_changed(Window& w, GdkEventWindowState* change) {
    // Reacts only to a change into the maximised state.
    if (!(change->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) ||
        !(change->new_window_state & GDK_WINDOW_STATE_MAXIMIZED))
      return;
    // Puts back the size recorded before the last Resized, undoing a configure that arrived just
    // ahead of the maximise.
    auto it = size_before_.find(w.config.label);
    if (it == size_before_.end()) return;
    auto record = store_.get(w.config.label).value_or(WindowStateRecord{});
    record.width = it->second.first;
    record.height = it->second.second;
    store_.put(w.config.label, record);
  }

  // Treats every open window as if it were closing, to record its current state.
  void save_all() {
    for (auto& [label, window] : app_.windows) event(*window, WindowEvent::CloseRequested);
  }

  // A window that never showed in this run (main, when the start failed
  // before the hand-over) has no place or size of the user's: what the file
  // said of it stays.
  void save_at_exit() {
    // save_all runs first, so that revert can undo what it recorded for windows that were never
    // shown.
    save_all();
    for (const auto& label : created_)
      if (!shown_.contains(label)) store_.revert(label);
  }

  std::optional<std::string> write() const { return store_.save(); }

  // Returns false for commands that are not this group's.
  bool command(const Invocation& call, const Responder& r) {
    if (call.command == "filename") {
      r.resolve(store_.file().filename().string());
    } else if (call.command == "save_window_state") {
      save_all();
      if (auto error = write())
        r.reject(*error);
      else
        r.resolve(nullptr);
    } else if (call.command == "restore_state") {
      // The label defaults to the calling window. The requested flags are ANDed with the
      // configured ones, so the page can only narrow them: asking for all of them under
      // kSize|kPosition gives kSize|kPosition.
      const std::string label = call.args.value("label", call.window_label);
      const auto flags = call.args.value("flags", flags_) & flags_;
      Window* w = app_.find(label);
      if (!w) {
        r.reject("window not found");
        return true;
      }
      // A window with no saved record is left unchanged, but the call still resolves.
      if (auto saved = store_.get(label)) apply(*w, *saved, flags);
      r.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  // The window's kept properties now, over `base`; the size only when it is
  // a real one (not maximised or minimised).
  WindowStateRecord current(Window& w, WindowStateRecord base, bool with_size) {
    const int s = std::max(1, w.scale());
    if ((flags_ & kSize) && with_size) {
      int width = 0, height = 0;
      gtk_window_get_size(w.gtk, &width, &height);
      base.width = static_cast<std::uint32_t>(width * s);
      base.height = static_cast<std::uint32_t>(height * s);
    }
    if ((flags_ & kPosition) && !(gdk_state(w.gtk) & GDK_WINDOW_STATE_ICONIFIED)) {
      int x = 0, y = 0;
      gtk_window_get_position(w.gtk, &x, &y);
      base.move_to(x * s, y * s);
    }
    if (flags_ & kMaximized) base.maximized = gtk_window_is_maximized(w.gtk);
    if (flags_ & kDecorations) base.decorated = gtk_window_get_decorated(w.gtk);
    if (flags_ & kFullscreen) base.fullscreen = gdk_state(w.gtk) & GDK_WINDOW_STATE_FULLSCREEN;
    return base;
  }

  AppImpl& app_;
  std::uint32_t flags_;
  WindowStateStore store_;
  // Keyed by label: the size each window had before its last recorded resize.
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> size_before_;
  std::set<std::string> created_, shown_;  // labels of the windows made, and shown, in this run
};

// One is allocated for each signal connection and deleted by that connection's destroy notify.
struct StateWatch {
  WindowStatePlugin* plugin;
  Window* window;
};

gboolean on_window_state(GtkWidget*, GdkEventWindowState* change, StateWatch* watch) {
  watch->plugin->state_changed(*watch->window, change);
  return FALSE;
}

void on_map(GtkWidget*, StateWatch* watch) { watch->plugin->mapped(*watch->window); }

}  // namespace

// The plugin object is shared by the command group and the three hooks, and lives as long as any
// of them.
Plugin window_state(WindowStateOptions options) {
  Plugin plugin{"window-state", {}, {}, {}};
  plugin.attach = [options](AppImpl& app) {
    auto state = std::make_shared<WindowStatePlugin>(app, options);
    app.router.add_group("window-state",
                         [state](const Invocation& call, const Responder& r) { return state->command(call, r); });
    app.window_created_hooks.emplace_back([state](Window& w) {
      state->created(w);
      for (auto [signal, handler] :
           {std::pair{"window-state-event", G_CALLBACK(on_window_state)}, std::pair{"map", G_CALLBACK(on_map)}})
        g_signal_connect_data(
            w.gtk, signal, handler, new StateWatch{state.get(), &w},
            [](gpointer data, GClosure*) { delete static_cast<StateWatch*>(data); }, GConnectFlags{});
    });
    app.window_event_hooks.emplace_back([state](Window& w, WindowEvent e) { state->event(w, e); });
    // At the end of the loop the records are settled first and then written; a write error is only
    // printed.
    app.loop_end_hooks.emplace_back([state] {
      state->save_at_exit();
      if (auto error = state->write()) g_printerr("window state not saved: %s\n", error->c_str());
    });
  };
  return plugin;
}

}  // namespace quillon::shell::plugins
