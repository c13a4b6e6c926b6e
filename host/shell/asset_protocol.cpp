/*
 * Answers asset-scheme requests from an asset table. A request path is percent-decoded, stripped
 * of leading slashes and tried against fall-back keys, and the key's suffix picks a content type.
 * HTML pages served with a policy get each nonce placeholder filled and the policy extended.
 * serve_asset is the entry point; the helpers rebuild the policy text one directive at a time.
 */
#include "shell/asset_protocol.h"

#include "shell/random.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quillon::shell {
namespace {

std::string percent_decode(std::string_view in) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A '%' not followed by two hex digits is copied as is, so "%zz" and a trailing "%4" pass
    // through unchanged, while "%41" becomes "A".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Appends sources to one directive of a policy, adding the directive if absent.
std::string add_sources(std::string_view policy, std::string_view directive, const std::vector<std::string>& sources) {
  if (sources.empty()) return std::string(policy);
  std::vector<std::string> parts;
  bool found = false;
  std::size_t start = 0;
  // Splits on ';', trims and drops empty parts, and extends only the first matching directive. For
  // example, adding "'nonce-x'" to script-src of "default-src 'self'" gives "default-src 'self';
  // script-src 'nonce-x'".
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    std::string_view part = trim(policy.substr(start, end == std::string_view::npos ? policy.npos : end - start));
    if (!part.empty()) {
      std::string p(part);
      auto name_end = part.find_first_of(" \t");
      if (part.substr(0, name_end) == directive && !found) {
        for (const auto& s : sources) p += " " + s;
        found = true;
      }
      parts.push_back(std::move(p));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!found) {
    std::string p(directive);
    for (const auto& s : sources) p += " " + s;
    parts.push_back(std::move(p));
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out;
}

}  // namespace

std::string random_nonce() { return random_hex(16); }

std::optional<std::string> resolve_asset_key(const config::AssetTable& table, std::string_view path) {
  std::string p = percent_decode(path);
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  if (p.empty()) p = "index.html";
  // The last candidate sends any unmatched path to the root page, so the result is nullopt only
  // when the table lacks "/index.html" too.
  for (std::string candidate : {"/" + p, "/" + p + ".html", "/" + p + "/index.html", std::string("/index.html")})
    if (table.find(candidate)) return candidate;
  return std::nullopt;
}

std::string content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
      {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},      {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},   {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},  {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".woff", "font/woff"},    {".woff2", "font/woff2"},      {".wasm", "application/wasm"},
      {".txt", "text/plain"},    {".xml", "application/xml"},
  }};
  // Suffix matching is case-sensitive, so "LOGO.PNG" gets the octet-stream default.
  for (const auto& [ext, type] : kTypes)
    if (ends_with(key, ext)) return std::string(type);
  return "application/octet-stream";
}

CompletedPage complete_page_policy(std::string html, std::string_view policy,
                                   const std::vector<std::string_view>& script_hashes, const NonceSource& nonce) {
  std::vector<std::string> script_sources, style_sources;
  // One pass in page order, so the nonces in the policy follow the page.
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  // npos is the largest size_t, so min picks whichever placeholder was found first. The loop ends
  // only when neither remains, and each occurrence gets its own nonce() call.
  while (true) {
    auto s = html.find(kScriptNoncePlaceholder, pos);
    auto t = html.find(kStyleNoncePlaceholder, pos);
    auto next = std::min(s, t);
    if (next == std::string::npos) break;
    bool is_script = next == s;
    std::string n = nonce();
    out.append(html, pos, next - pos);
    out += n;
    (is_script ? script_sources : style_sources).push_back("'nonce-" + n + "'");
    pos = next + (is_script ? kScriptNoncePlaceholder.size() : kStyleNoncePlaceholder.size());
  }
  out.append(html, pos);
  // Script hashes follow the nonces in script-src; style-src gets only nonces, and an empty list
  // leaves its directive untouched.
  for (auto h : script_hashes) script_sources.emplace_back(h);
  std::string completed = add_sources(policy, "script-src", script_sources);
  completed = add_sources(completed, "style-src", style_sources);
  return CompletedPage{std::move(out), std::move(completed)};
}

AssetResponse serve_asset(const config::AssetTable& table, std::string_view path, std::string_view policy,
                          const NonceSource& nonce) {
  AssetResponse r;
  auto key = resolve_asset_key(table, path);
  if (!key) {
    r.status = 404;
    r.content_type = "text/plain";
    r.body = "not found";
    return r;
  }
  r.key = *key;
  r.content_type = content_type_for(r.key);
  r.body = *table.read(r.key);
  // With an empty policy, or for non-HTML keys, placeholders stay in the body and no policy is
  // set.
  if (ends_with(r.key, ".html") && !policy.empty()) {
    auto page = complete_page_policy(std::move(r.body), policy, table.page_script_hashes(r.key), nonce);
    r.body = std::move(page.html);
    r.content_security_policy = std::move(page.policy);
  }
  return r;
}

}  // namespace quillon::shell
