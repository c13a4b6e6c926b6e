/*
 * Parses event targets from page JSON, checks event names, and keeps page listeners in a vector
 * with increasing ids. emit scans every listener and returns the deliveries instead of running
 * them, so the caller decides how each page is reached.
 */
#include "shell/event_registry.h"

#include <algorithm>
#include <cctype>

namespace quillon::shell {

std::expected<EventTarget, std::string> parse_event_target(const nlohmann::json& value) {
  // Null means kind Any with no label. A bare string is a label of kind AnyLabel.
  if (value.is_null()) return EventTarget{};
  if (value.is_string()) return EventTarget{"AnyLabel", value.get<std::string>()};
  if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string())
    return std::unexpected("invalid event target");
  EventTarget t{value["kind"].get<std::string>(), ""};
  static const std::vector<std::string> kLabelled = {"AnyLabel", "Window", "Webview", "WebviewWindow"};
  // Any and App ignore any label the object carries.
  if (t.kind == "Any" || t.kind == "App") return t;
  if (std::ranges::find(kLabelled, t.kind) == kLabelled.end()) return std::unexpected("invalid event target");
  if (!value.contains("label") || !value["label"].is_string()) return std::unexpected("invalid event target");
  t.label = value["label"].get<std::string>();
  return t;
}

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::int64_t EventRegistry::listen(std::string window_label, std::string event, EventTarget target,
                                   std::int64_t handler) {
  std::int64_t id = next_id_++;
  listeners_.push_back(Listener{id, std::move(window_label), std::move(event), std::move(target), handler});
  return id;
}

void EventRegistry::unlisten(std::string_view window_label, std::int64_t event_id) {
  // The label must match as well as the id, so a page cannot drop another page's listener.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.window_label == window_label; });
}

void EventRegistry::forget_window(std::string_view window_label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label; });
}

std::vector<EventDelivery> EventRegistry::emit(std::string_view event, const EventTarget& target,
                                               const nlohmann::json& payload) const {
  std::vector<EventDelivery> out;
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    // A labelled match needs equal, non-empty labels and either an AnyLabel side or equal kinds.
    // An emission to Window "main" reaches a listener on AnyLabel "main" but not one on Webview
    // "main".
    bool reached = target.kind == "Any" || l.target.kind == "Any" ||
                   (!target.label.empty() && target.label == l.target.label &&
                    (l.target.kind == "AnyLabel" || target.kind == "AnyLabel" || l.target.kind == target.kind));
    // App targets carry an empty label, so they meet only here or through an Any side.
    if (target.kind == "App" && l.target.kind == "App") reached = true;
    if (reached)
      out.push_back(EventDelivery{l.window_label, l.handler, {{"event", l.event}, {"id", l.id}, {"payload", payload}}});
  }
  return out;
}

}  // namespace quillon::shell
