#pragma once
// The asset scheme's answers, apart from the web view: path resolution with
// its fall-backs, content types, and the per-response completion of the page
// policy with script hashes and fresh nonces.

#include "config/asset_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::shell {

inline constexpr std::string_view kScriptNoncePlaceholder = "__SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__STYLE_NONCE__";

using NonceSource = std::function<std::string()>;

// 16 random bytes as hex: fresh for every call.
std::string random_nonce();

struct AssetResponse {
  int status = 200;
  std::string key;  // the resolved asset key
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;
};

// The key that serves a request path (percent-decoded, without query), after
// the fall-backs: path, path + ".html", path + "/index.html", "index.html".
std::optional<std::string> resolve_asset_key(const config::AssetTable& table, std::string_view path);

std::string content_type_for(std::string_view key);

struct CompletedPage {
  std::string html;
  std::string policy;
};

// Replaces each placeholder occurrence by its own nonce and adds the nonces
// (in page order) and the given script hashes to the policy.
CompletedPage complete_page_policy(std::string html, std::string_view policy,
                                   const std::vector<std::string_view>& script_hashes, const NonceSource& nonce);

AssetResponse serve_asset(const config::AssetTable& table, std::string_view path, std::string_view policy,
                          const NonceSource& nonce = random_nonce);

}  // namespace quillon::shell
