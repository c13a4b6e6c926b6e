// One configured window: a GTK toplevel holding a web view that shows an
// embedded page, with the bridge, the page scripts, navigation refusal,
// edge resizing for frameless windows and the window's events.

#include "shell/gtk/app_impl.h"

#include "config/page_events.h"
#include "shell/bridge_protocol.h"
#include "shell/page_scripts.h"

#include <cstdlib>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillon::shell {
namespace {

constexpr int kResizeBorder = 5;  // logical pixels at the edge of a frameless window

// Search resumes just past the inserted text (pos + to.size()), so text brought in by `to` is not
// scanned again; for example, replacing "__X__" with "k" in "a__X__b__X__" gives "akbk".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// Top-frame scripts for the app's own pages only: pages of other origins
// never see the bridge or its key.
void add_page_script(WebKitUserContentManager* content, const std::string& source) {
  // The match pattern limits injection to URIs under the app origin, and the allow list ends with
  // nullptr as the C API requires; `pattern` stays alive while webkit_user_script_new reads it.
  const std::string pattern = std::string(kAppOrigin) + "/*";
  const gchar* allow[] = {pattern.c_str(), nullptr};
  // The unique_ptr drops this function's reference once the script has been handed to the content
  // manager.
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(content, script.get());
}

// Returns an edge only for a frameless, resizable, unmaximised window; x and y are relative to the
// view. Corners are tested before sides, so a point in two bands picks the diagonal: with width
// 800, x 797 is right (797 >= 795), and with y 2 also top, that gives NORTH_EAST.
std::optional<GdkWindowEdge> edge_at(const Window& w, double x, double y) {
  if (w.config.decorations || !gtk_window_get_resizable(w.gtk) || gtk_window_is_maximized(w.gtk)) return std::nullopt;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(w.view));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(w.view));
  const bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

// Maps each edge to a named cursor for gdk_cursor_new_from_name; any other value falls through to
// "default".
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

// Only single presses count, not double or triple ones. Every such press of any button is recorded
// in last_press before the left-button filter. Returning TRUE keeps a press that starts a resize
// from reaching the page; otherwise the page gets it.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, Window* w) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  w->last_press = {event->button, event->time, static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
  if (event->button != 1) return FALSE;
  if (auto edge = edge_at(*w, event->x, event->y)) {
    gtk_window_begin_resize_drag(w->gtk, *edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  return FALSE;
}

// edge_cursor holds the edge last shown as an int, with -1 for none, so the cursor changes only on
// entering or leaving a band, not on every motion. The handler always returns FALSE, so the page
// still sees every move.
gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, Window* w) {
  auto edge = edge_at(*w, event->x, event->y);
  const int shown = edge ? static_cast<int>(*edge) : -1;
  if (shown == w->edge_cursor) return FALSE;
  w->edge_cursor = shown;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!edge) {
    gdk_window_set_cursor(gdk, nullptr);  // the page sets its own again on the next move
    return FALSE;
  }
  GObjectPtr<GdkCursor> cursor(gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge)));
  gdk_window_set_cursor(gdk, cursor.get());
  return FALSE;
}

// New-window requests are always refused, and so are navigations with no URI or one that
// navigation_allowed rejects. Any other decision returns FALSE and gets WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Window*) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    if (!uri || !navigation_allowed(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Window* w) {
  // A new document: the listeners of the old one are gone.
  if (event == WEBKIT_LOAD_COMMITTED) w->app->events.forget_window(w->config.label);
}

// Returning TRUE tells WebKit this handler takes the message; the reply is given later through the
// Responder built in bridge_message.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, Window* w) {
  w->app->bridge_message(*w, value, reply);
  return TRUE;
}

// Compares against the stored geometry so that repeated configures with the same values notify
// nothing. The resize event carries physical pixels: 800x600 at scale 2 is sent as width 1600 and
// height 1200.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, Window* w) {
  const bool resized = event->width != w->width || event->height != w->height;
  const bool moved = event->x != w->x || event->y != w->y;
  w->width = event->width;
  w->height = event->height;
  w->x = event->x;
  w->y = event->y;
  if (resized) {
    w->app->notify(*w, WindowEvent::Resized);
    const int s = w->scale();
    w->app->emit(std::string(config::kResizeEvent), EventTarget{"Window", w->config.label},
                 {{"width", event->width * s}, {"height", event->height * s}});
  }
  if (moved) w->app->notify(*w, WindowEvent::Moved);
  return FALSE;
}

// Like every GTK event handler here, it returns FALSE so GTK's own handling still runs.
gboolean on_focus_in(GtkWidget*, GdkEvent*, Window* w) {
  w->app->notify(*w, WindowEvent::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, Window* w) {
  w->app->notify(*w, WindowEvent::Unfocused);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, Window* w) {
  w->app->notify(*w, WindowEvent::CloseRequested);
  return FALSE;  // the default handler destroys the window
}

void on_destroy(GtkWidget*, Window* w) { w->app->destroyed(*w); }

// A crashed web process leaves a blank view whose page no longer answers
// (not even the close button): load the page afresh.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, Window* w) {
  // A stop requested through the API is deliberate, so it is not reloaded. Otherwise the view
  // loads the configured start URL again, not whatever page it was on.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_printerr("the page of %s stopped (%s); loading it again\n", w->config.label.c_str(),
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  webkit_web_view_load_uri(view, page_url(w->config.url).c_str());
}

// Back, Forward and Reload mean nothing on the app's pages.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, Window* w) {
  // TRUE suppresses the menu; with developer tools on, FALSE lets WebKit show it.
  return !w->app->developer_tools;
}

// The build's policy, unless QUILLON_HARDWARE_ACCELERATION (never, always,
// default) says otherwise; nothing means WebKit's own default.
std::optional<WebKitHardwareAccelerationPolicy> acceleration_policy() {
  // The build macro sets the starting choice, and a non-empty environment value replaces it. For
  // example, an "always" build run with the variable set to "never" gets NEVER. Any other string,
  // including "default", yields nullopt and leaves WebKit's setting alone.
  std::string_view chosen =
#if defined(QUILLON_ACCELERATION_NEVER)
      "never";
#elif defined(QUILLON_ACCELERATION_ALWAYS)
      "always";
#else
      "default";
#endif
  if (const char* env = std::getenv("QUILLON_HARDWARE_ACCELERATION"); env && *env) chosen = env;
  if (chosen == "never") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (chosen == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  return std::nullopt;
}

}  // namespace

// Disconnects every handler whose data is this Window and unregisters the message handler, so a
// content manager that outlives the window cannot deliver a message to it.
Window::~Window() {
  if (content) {
    g_signal_handlers_disconnect_by_data(content.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(content.get(),
                                                                  std::string(kMessageHandlerName).c_str());
  }
}

// Gives 1 before the GTK window exists.
int Window::scale() const { return gtk ? gtk_widget_get_scale_factor(GTK_WIDGET(gtk)) : 1; }

// Order matters. The scripts and the message handler are set on the content manager before the
// view is built with it, so the first load already has the bridge. The window enters `windows` and
// the created hooks run before it is shown and loaded, so hooks such as the window-state restore
// act before the first map.
std::expected<void, std::string> AppImpl::create_window(const config::WindowConfig& config) {
  // Labels are unique: a duplicate is refused before anything is built.
  if (windows.contains(config.label)) return std::unexpected("a window labelled " + config.label + " already exists");
  auto w = std::make_unique<Window>();
  w->app = this;
  w->config = config;

  w->content.reset(webkit_user_content_manager_new());
  // Each window gets its own copy of the bridge script, with the handler name, this app's bridge
  // key and the window label written in.
  std::string bridge(scripts::kBridge);
  bridge = replace_all(std::move(bridge), "__SHELL_HANDLER__", kMessageHandlerName);
  bridge = replace_all(std::move(bridge), "__SHELL_BRIDGE_KEY__", bridge_key);
  bridge = replace_all(std::move(bridge), "__SHELL_WINDOW_LABEL__", config.label);
  add_page_script(w->content.get(), bridge);
  add_page_script(w->content.get(), std::string(scripts::kDragRegion));
  for (const auto& plugin : plugins)
    for (const auto& script : plugin.page_scripts) add_page_script(w->content.get(), script);
  // If registration fails, the function returns here; `w` is freed, and its destructor undoes the
  // signal connection made so far.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          w->content.get(), std::string(kMessageHandlerName).c_str(), nullptr))
    return std::unexpected("cannot register the page bridge for " + config.label);
  // The detailed signal name delivers only messages sent to this handler name.
  const std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandlerName);
  g_signal_connect(w->content.get(), signal.c_str(), G_CALLBACK(on_script_message), w.get());

  {
#if defined(__SANITIZE_ADDRESS__)
    // WebKit keeps a few blocks of each new view reachable only from its own
    // never-freed JavaScript globals; their stacks name no WebKit function a
    // suppression could match, so the leak checker skips this one call.
    __lsan::ScopedDisabler webkit_view_internals;
#endif
    // Only a view made so can be handed to the driver; the property cannot be set later.
    const gboolean driven = context.automation && config.label == "main";
    // Every view is built on the one process-wide web context from web_context(), so all windows
    // share its storage and memory settings.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "user-content-manager",
                                           w->content.get(), "is-controlled-by-automation", driven, nullptr));
  }
  if (!w->view) return std::unexpected("cannot create the web view of " + config.label);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, developer_tools);
  // A driven run also shows the page's console, for the driver's failure reports.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, developer_tools || context.automation);
  // The policy is touched only when acceleration_policy chose one.
  if (auto policy = acceleration_policy()) webkit_settings_set_hardware_acceleration_policy(settings, *policy);

  w->gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->gtk, config.title.c_str());
  gtk_window_set_decorated(w->gtk, config.decorations);
  gtk_window_set_resizable(w->gtk, config.resizable);
  // On a resizable window the configured size is only the starting size. On a fixed window, the
  // size request pins the view, and so the content area, to it.
  if (config.resizable)
    gtk_window_set_default_size(w->gtk, config.width, config.height);
  else
    gtk_widget_set_size_request(GTK_WIDGET(w->view), config.width, config.height);
  // Hints are set only when either minimum is given; the one not given becomes 0.
  if (config.min_width || config.min_height) {
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization): GDK_HINT_MIN_SIZE reads only the minimum
    GdkGeometry hints{};
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(w->gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(w->gtk, GTK_WIN_POS_CENTER);
  const auto& icon = context.default_icon;
  // The icon is used only when the buffer holds exactly width*height*4 bytes, for example 4096 for
  // 32x32. The pixbuf wraps the bytes without copying them and has no destroy function.
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 && icon.width > 0) {
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                          icon.height, icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(w->gtk, pixbuf.get());
  }
  gtk_container_add(GTK_CONTAINER(w->gtk), GTK_WIDGET(w->view));
  // Without these masks the view would not deliver the motion and press events that the
  // edge-resize handlers need.
  gtk_widget_add_events(GTK_WIDGET(w->view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);

  // The Window lives on the heap, so this pointer stays valid after the unique_ptr moves into
  // `windows`; every handler gets it as its data.
  Window* raw = w.get();
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), raw);
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_motion), raw);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), raw);
  g_signal_connect(w->gtk, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(w->gtk, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(w->gtk, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(w->gtk, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(w->gtk, "destroy", G_CALLBACK(on_destroy), raw);

  windows.emplace(config.label, std::move(w));
  for (auto& hook : window_created_hooks) hook(*raw);
  gtk_widget_show(GTK_WIDGET(raw->view));
  if (config.visible) gtk_widget_show(GTK_WIDGET(raw->gtk));
  webkit_web_view_load_uri(raw->view, page_url(config.url).c_str());
  return {};
}

// Checks that the calling view still shows an app page, turns the message into JSON and parses it
// against bridge_key. Failures are rejected at once; anything else is dispatched to the router
// under this window's label. The reply can come later, through the Responder.
void AppImpl::bridge_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Shared so the copies of the responder's function hold one reference each.
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  // The JS context is referenced so that the answer string can still be built when the responder
  // runs later.
  std::shared_ptr<JSCContext> js(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), GObjectUnref<JSCContext>());
  Responder responder([held, js](std::string envelope) {
    // The reply is routed through run_on_main, so the JSC and WebKit calls that build and return
    // it run there.
    run_on_main([held, js, envelope = std::move(envelope)] {
      GObjectPtr<JSCValue> answer(jsc_value_new_string(js.get(), envelope.c_str()));
      webkit_script_message_reply_return_value(held.get(), answer.get());
    });
  });

  // Only the app's own page may call: the key shows the message came from
  // the top-frame bridge script, and the view must still show our origin.
  const char* uri = webkit_web_view_get_uri(window.view);
  if (!uri || !is_app_page(uri)) {
    responder.reject(std::string(kBridgeRefused));
    return;
  }
  // A message that yields no JSON goes to the parser as an empty string.
  GCharPtr json(jsc_value_to_json(value, 0));
  auto call = parse_bridge_message(json ? json.get() : "", bridge_key);
  if (!call) {
    responder.reject(call.error());
    return;
  }
  router.dispatch(Invocation{window.config.label, std::move(call->cmd), "", "", std::move(call->args)}, responder);
}

}  // namespace quillon::shell
