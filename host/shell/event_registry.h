#pragma once
// Page listeners of shell events ("shell://resize", events pages emit), and
// which of them an emission reaches.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::shell {

// Where an event goes or which emissions a listener wants. Kind "Any" with
// no label matches everything; the labelled kinds match by label.
struct EventTarget {
  std::string kind = "Any";  // "Any", "AnyLabel", "App", "Window", "Webview", "WebviewWindow"
  std::string label;
};

std::expected<EventTarget, std::string> parse_event_target(const nlohmann::json& value);
bool valid_event_name(std::string_view name);

struct EventDelivery {
  std::string window_label;  // the page that listens
  std::int64_t handler;      // the page's callback id
  nlohmann::json message;    // {"event", "id", "payload"}
};

class EventRegistry {
 public:
  std::int64_t listen(std::string window_label, std::string event, EventTarget target, std::int64_t handler);
  void unlisten(std::string_view window_label, std::int64_t event_id);
  // Drops every listener of a page (reloaded or gone).
  void forget_window(std::string_view window_label);

  // Listeners reached by an emission to `target` (kind "Any": all of them).
  std::vector<EventDelivery> emit(std::string_view event, const EventTarget& target,
                                  const nlohmann::json& payload) const;

 private:
  struct Listener {
    std::int64_t id;
    std::string window_label;
    std::string event;
    EventTarget target;
    std::int64_t handler;
  };
  std::vector<Listener> listeners_;
  std::int64_t next_id_ = 1;
};

}  // namespace quillon::shell
