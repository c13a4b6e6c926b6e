// The shell's own command groups: application information, events, window
// queries and actions, web-view queries. Sizes and positions are physical
// pixels. Commands not handled here answer "not available in this host".

#include "shell/gtk/app_impl.h"

#include "shell/event_registry.h"

namespace quillon::shell {
namespace {

using nlohmann::json;

constexpr std::string_view kShellVersion = "0.1.0";

// Every size and position reply takes this shape; callers multiply by the scale factor before
// passing the numbers in.
json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }
json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// GDK reports geometry and work area in logical units, so each is multiplied by the monitor's own
// scale factor: a 1920×1080 logical area at scale 2 becomes 3840×2160. A null monitor gives JSON
// null, so monitor queries answer null instead of failing, and an absent model gives a null name.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", size_json(geometry.width * s, geometry.height * s)},
          {"position", position_json(geometry.x * s, geometry.y * s)},
          {"workArea",
           {{"position", position_json(work.x * s, work.y * s)}, {"size", size_json(work.width * s, work.height * s)}}},
          {"scaleFactor", s}};
}

// Falls back to the first monitor when the display names no primary one; with no monitors at all
// the result is null, which monitor_json turns into JSON null.
GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  return m ? m : gdk_display_get_monitor(display, 0);
}

// Before the widget is realized there is no GdkWindow, so an empty state is returned and the
// fullscreen and minimized queries answer false.
GdkWindowState window_state(const Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

// The window a command addresses: its "label" argument, else the caller.
Window* target_window(AppImpl& app, const Invocation& call) {
  // A "label" that is present but not a string is ignored rather than rejected, so the call falls
  // back to the calling window; find returns null for an unknown label.
  auto it = call.args.find("label");
  std::string label = it != call.args.end() && it->is_string() ? it->get<std::string>() : call.window_label;
  return app.find(label);
}

// The move is anchored where the button went down, so the window keeps its
// place under the pointer however far it moved before the drag began.
void start_dragging(Window& w) {
  // last_press holds the latest button press on the window; button 0 means none was recorded, so
  // the pointer's current position on the default seat anchors the move instead.
  int x = w.last_press.x_root, y = w.last_press.y_root;
  if (w.last_press.button == 0) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.gtk));
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x, &y);
  }
  // Without a recorded press the drag is started as if by button 1 at GDK_CURRENT_TIME.
  gtk_window_begin_move_drag(w.gtk, static_cast<gint>(w.last_press.button ? w.last_press.button : 1), x, y,
                             w.last_press.time ? w.last_press.time : GDK_CURRENT_TIME);
}

// Returns true whenever the command was answered, by resolve or reject, and false only for a name
// it does not know. Display-wide queries come first and need no window; every branch after the
// lookup acts on the window chosen by target_window.
bool window_command(AppImpl& app, const Invocation& call, const Responder& r) {
  const std::string& c = call.command;
  if (c == "get_all_windows") {
    json labels = json::array();
    // Labels are listed in the window map's iteration order.
    for (const auto& [label, _] : app.windows) labels.push_back(label);
    r.resolve(labels);
    return true;
  }
  // Monitor queries use the default display, not the target window's.
  GdkDisplay* display = gdk_display_get_default();
  if (c == "available_monitors") {
    json list = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    r.resolve(list);
    return true;
  }
  if (c == "primary_monitor") {
    r.resolve(monitor_json(primary_monitor(display)));
    return true;
  }
  if (c == "monitor_from_point") {
    // Missing coordinates default to 0, so a call without arguments reports the monitor at the
    // origin.
    const int x = call.args.value("x", 0), y = call.args.value("y", 0);
    r.resolve(monitor_json(gdk_display_get_monitor_at_point(display, x, y)));
    return true;
  }

  // The lookup precedes the remaining name checks, so an unknown label is rejected here even when
  // the command name itself is unknown.
  Window* w = target_window(app, call);
  if (!w) {
    r.reject("window not found");
    return true;
  }
  GtkWidget* widget = GTK_WIDGET(w->gtk);
  // The window's scale factor converts GTK's logical coordinates and sizes to the physical pixels
  // the replies below use.
  const int s = w->scale();
  // Resolves and reports the command as handled, so each branch below ends in a single return.
  auto reply = [&r](json v) {
    r.resolve(v);
    return true;
  };
  if (c == "current_monitor") {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // An unrealized window has no GdkWindow, so the primary monitor answers instead.
    return reply(monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : primary_monitor(display)));
  }
  if (c == "cursor_position") {
    int x = 0, y = 0;
    // The pointer position is logical and is scaled by the target window's factor: (100, 50) at
    // scale 2 is reported as (200, 100).
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x, &y);
    return reply(position_json(x * s, y * s));
  }
  if (c == "inner_position") {
    int x = 0, y = 0;
    // Once the web view is realized its screen origin is the inner position; before that the
    // window's own position is reported.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->view)))
      gdk_window_get_origin(gdk, &x, &y);
    else
      gtk_window_get_position(w->gtk, &x, &y);
    return reply(position_json(x * s, y * s));
  }
  if (c == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w->gtk, &x, &y);
    return reply(position_json(x * s, y * s));
  }
  if (c == "inner_size") {
    int width = 0, height = 0;
    // gtk_window_get_size gives the client area without decorations.
    gtk_window_get_size(w->gtk, &width, &height);
    return reply(size_json(width * s, height * s));
  }
  if (c == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w->gtk, &width, &height);
    // When the window is realized, its frame extents replace the client size so the reply includes
    // the decorations.
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    }
    return reply(size_json(width * s, height * s));
  }
  if (c == "is_always_on_top") return reply(false);  // never changed by this shell
  if (c == "is_closable") return reply(static_cast<bool>(gtk_window_get_deletable(w->gtk)));
  if (c == "is_decorated") return reply(static_cast<bool>(gtk_window_get_decorated(w->gtk)));
  if (c == "is_enabled") return reply(static_cast<bool>(gtk_widget_get_sensitive(widget)));
  if (c == "is_focused") return reply(static_cast<bool>(gtk_window_is_active(w->gtk)));
  if (c == "is_fullscreen") return reply((window_state(*w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  // Answers from the same resizable flag as is_resizable.
  if (c == "is_maximizable") return reply(static_cast<bool>(gtk_window_get_resizable(w->gtk)));
  if (c == "is_maximized") return reply(static_cast<bool>(gtk_window_is_maximized(w->gtk)));
  if (c == "is_minimizable") return reply(true);
  if (c == "is_minimized") return reply((window_state(*w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (c == "is_resizable") return reply(static_cast<bool>(gtk_window_get_resizable(w->gtk)));
  if (c == "is_visible") return reply(static_cast<bool>(gtk_widget_get_visible(widget)));
  if (c == "scale_factor") return reply(s);
  // gtk_window_get_title returns null for an untitled window, which is answered as an empty
  // string.
  if (c == "title") return reply(gtk_window_get_title(w->gtk) ? gtk_window_get_title(w->gtk) : "");
  if (c == "theme") {
    gboolean dark = FALSE;
    // The prefer-dark flag is an application-wide GTK setting, so every window reports the same
    // theme.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return reply(dark ? "dark" : "light");
  }
  if (c == "maximize") {
    gtk_window_maximize(w->gtk);
    return reply(nullptr);
  }
  if (c == "unmaximize") {
    gtk_window_unmaximize(w->gtk);
    return reply(nullptr);
  }
  if (c == "internal_toggle_maximize") {
    // A window that is not resizable is left as it is, yet the command still resolves with null.
    if (gtk_window_get_resizable(w->gtk)) {
      if (gtk_window_is_maximized(w->gtk))
        gtk_window_unmaximize(w->gtk);
      else
        gtk_window_maximize(w->gtk);
    }
    return reply(nullptr);
  }
  if (c == "minimize") {
    gtk_window_iconify(w->gtk);
    return reply(nullptr);
  }
  if (c == "close") {
    // Answer first: closing the last window ends the loop.
    r.resolve(nullptr);
    // gtk_window_close goes through the same delete-event handling as the title bar's close
    // button.
    gtk_window_close(w->gtk);
    return true;
  }
  if (c == "start_dragging") {
    start_dragging(*w);
    return reply(nullptr);
  }
  // An unknown window command returns false so the router gives its unavailable reply.
  return false;
}

// Follows the same return contract as window_command; the views are looked up through their
// windows.
bool webview_command(AppImpl& app, const Invocation& call, const Responder& r) {
  const std::string& c = call.command;
  if (c == "get_all_webviews") {
    json list = json::array();
    // Each window carries one view, w->view, so both fields repeat the window's label.
    for (const auto& [label, _] : app.windows) list.push_back({{"label", label}, {"windowLabel", label}});
    r.resolve(list);
    return true;
  }
  Window* w = target_window(app, call);
  if (!w) {
    r.reject("webview not found");
    return true;
  }
  const int s = w->scale();
  if (c == "webview_position") {
    r.resolve(position_json(0, 0));  // the view fills its window
    return true;
  }
  if (c == "webview_size") {
    GtkWidget* view = GTK_WIDGET(w->view);
    // Allocated sizes are logical and are scaled by the window's factor like the window sizes.
    r.resolve(size_json(gtk_widget_get_allocated_width(view) * s, gtk_widget_get_allocated_height(view) * s));
    return true;
  }
  if (c == "internal_toggle_devtools") {
    // Without developer tools enabled the toggle does nothing, yet still resolves so the caller is
    // answered.
    if (app.developer_tools) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
      // The inspector has its own web view only while it is shown, which decides between closing
      // and opening it.
      if (webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
      else
        webkit_web_inspector_show(inspector);
    }
    r.resolve(nullptr);
    return true;
  }
  return false;
}

// Answers from the app's packaged context; every branch resolves or rejects and falls through to
// return true, except the last else, which reports an unknown command.
bool app_command(AppImpl& app, const Invocation& call, const Responder& r) {
  const std::string& c = call.command;
  const auto& ctx = app.context;
  if (c == "version")
    r.resolve(ctx.package.version.to_string());
  else if (c == "name")
    r.resolve(ctx.package.name);
  else if (c == "identifier")
    r.resolve(ctx.config.identifier);
  else if (c == "shell_version")
    r.resolve(std::string(kShellVersion));
  else if (c == "bundle_type")
    r.resolve(nullptr);  // not an installed package
  else if (c == "register_listener" || c == "remove_listener")
    // Application-level events (such as a phone's back button) do not exist on this desktop.
    r.reject("app." + c + " is not available in this host: it sends no application-level events");
  else
    return false;
  return true;
}

bool event_command(AppImpl& app, const Invocation& call, const Responder& r) {
  const std::string& c = call.command;
  const json& a = call.args;
  // A missing, non-string or invalid name all yield nullopt, so callers give one error text for
  // all three.
  auto event_name = [&a]() -> std::optional<std::string> {
    auto it = a.find("event");
    if (it == a.end() || !it->is_string() || !valid_event_name(it->get_ref<const std::string&>())) return std::nullopt;
    return it->get<std::string>();
  };
  if (c == "listen") {
    auto event = event_name();
    // A missing target is passed to parse_event_target as null; on failure its error text becomes
    // the rejection.
    auto target = parse_event_target(a.value("target", json(nullptr)));
    auto handler = a.find("handler");
    // The handler must be an integer; listen resolves with what the registry returns for this
    // listener, recorded under the calling window's label.
    if (!event || !target || handler == a.end() || !handler->is_number_integer()) {
      r.reject(!event ? "invalid event name" : !target ? target.error() : "invalid event handler");
      return true;
    }
    r.resolve(app.events.listen(call.window_label, *event, *target, handler->get<std::int64_t>()));
    return true;
  }
  if (c == "unlisten") {
    auto id = a.find("eventId");
    if (id == a.end() || !id->is_number_integer()) {
      r.reject("invalid event id");
      return true;
    }
    // Resolves whenever the id is an integer, whatever the registry did with it.
    app.events.unlisten(call.window_label, id->get<std::int64_t>());
    r.resolve(nullptr);
    return true;
  }
  if (c == "emit" || c == "emit_to") {
    auto event = event_name();
    if (!event) {
      r.reject("invalid event name");
      return true;
    }
    // Plain emit keeps this default-constructed target; emit_to replaces it with the parsed one.
    EventTarget target;
    if (c == "emit_to") {
      auto parsed = parse_event_target(a.value("target", json(nullptr)));
      if (!parsed) {
        r.reject(parsed.error());
        return true;
      }
      target = *parsed;
    }
    // The caller is answered before the event is handed to app.emit.
    r.resolve(nullptr);
    app.emit(*event, target, a.value("payload", json(nullptr)));
    return true;
  }
  return false;
}

}  // namespace

// Each handler captures a raw pointer to the app, so the app must outlive its router.
void register_core_commands(AppImpl& app) {
  AppImpl* a = &app;
  app.router.add_group("window",
                       [a](const Invocation& call, const Responder& r) { return window_command(*a, call, r); });
  app.router.add_group("webview",
                       [a](const Invocation& call, const Responder& r) { return webview_command(*a, call, r); });
  app.router.add_group("app", [a](const Invocation& call, const Responder& r) { return app_command(*a, call, r); });
  app.router.add_group("event", [a](const Invocation& call, const Responder& r) { return event_command(*a, call, r); });
}

}  // namespace quillon::shell
