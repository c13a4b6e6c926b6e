/*
 * Checks page-to-host bridge messages against the per-start key, builds the JSON reply envelopes,
 * and decides which URLs count as the app's own pages or allowed navigations. A message with a
 * missing or wrong key gets only kBridgeRefused, before its command is even read.
 */
#include "shell/bridge_protocol.h"

#include "shell/random.h"

#include <openssl/crypto.h>

namespace quillon::shell {

std::string make_bridge_key() { return random_hex(32); }

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view json_text, std::string_view key) {
  auto message = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::unexpected(std::string(kBridgeRefused));
  auto k = message.find("key");
  if (k == message.end() || !k->is_string()) return std::unexpected(std::string(kBridgeRefused));
  const auto& sent = k->get_ref<const std::string&>();
  // Lengths are compared first, then the bytes in constant time. An empty key refuses every
  // message.
  if (key.empty() || sent.size() != key.size() || CRYPTO_memcmp(sent.data(), key.data(), key.size()) != 0)
    return std::unexpected(std::string(kBridgeRefused));
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::unexpected("invalid command name");
  BridgeCall call{cmd->get<std::string>(), nlohmann::json::object()};
  // Missing or null args become an empty object, so a handler always gets an object.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected("command arguments must be an object");
    call.args = std::move(*args);
  }
  return call;
}

std::string reply_ok(const nlohmann::json& value) {
  // Invalid UTF-8 in strings is replaced instead of making dump throw.
  return nlohmann::json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_error(std::string_view message) {
  return nlohmann::json{{"ok", false}, {"error", std::string(message)}}.dump(-1, ' ', false,
                                                                             nlohmann::json::error_handler_t::replace);
}

bool is_app_page(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

bool navigation_allowed(std::string_view uri) {
  if (is_app_page(uri) || uri == "about:blank" || uri == "about:srcdoc") return true;
  constexpr std::string_view blob = "blob:";
  return uri.starts_with(blob) && is_app_page(uri.substr(blob.size())) && uri.size() > blob.size() + kAppOrigin.size();
}

std::string page_url(std::string_view asset) {
  std::string url(kAppOrigin);
  url += '/';
  if (asset != "index.html") url += asset;
  return url;
}

}  // namespace quillon::shell
