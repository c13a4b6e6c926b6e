#pragma once
// The shell's page scripts, from shell/js/, embedded at build time.

#include <string_view>

namespace quillon::shell::scripts {

extern const std::string_view kBridge;      // bridge.js
extern const std::string_view kDragRegion;  // drag_region.js
extern const std::string_view kOpenLinks;   // open_links.js

}  // namespace quillon::shell::scripts
