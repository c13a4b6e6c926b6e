#pragma once
// The page bridge's wire form and its checks, apart from the web view.
//
// Page -> host, through the script message handler:
//   {"key": <per-start key>, "cmd": <command name>, "args": {...}}
// Host -> page, as the handler's reply (a JSON text):
//   {"ok": true, "value": <result>}  or  {"ok": false, "error": <text>}

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace quillon::shell {

inline constexpr std::string_view kAppScheme = "quillon";
inline constexpr std::string_view kAppOrigin = "quillon://localhost";
inline constexpr std::string_view kMessageHandlerName = "__shell_ipc";

// The text a refused bridge message gets: no key, a wrong key, or a web view
// that does not show the app's origin.
inline constexpr std::string_view kBridgeRefused = "bridge call refused";

struct BridgeCall {
  std::string cmd;
  nlohmann::json args;
};

// A fresh key for the page bridge, made once per start.
std::string make_bridge_key();

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view json_text, std::string_view key);

std::string reply_ok(const nlohmann::json& value);
std::string reply_error(std::string_view message);

// True for a page of the app's own origin (quillon://localhost/...).
bool is_app_page(std::string_view uri);

// Navigations a window accepts: its own origin, and the blank and srcdoc
// documents and blob: URLs that frames of its pages use.
bool navigation_allowed(std::string_view uri);

// The address a window loads for its configured page; "index.html" is
// served at the origin's root, where the front end's router starts.
std::string page_url(std::string_view asset);

}  // namespace quillon::shell
