#pragma once
// The events the host sends to its pages, by the names a page listens to.

#include <array>
#include <string_view>

namespace quillon::config {

// A window changed its size; the payload is its inner size in physical pixels.
inline constexpr std::string_view kResizeEvent = "shell://resize";
// The host started the back-end service again after it ended by itself.
inline constexpr std::string_view kBackendRestartedEvent = "backend://restarted";

inline constexpr std::array kPageEvents = {kResizeEvent, kBackendRestartedEvent};

}  // namespace quillon::config
