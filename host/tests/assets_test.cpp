/*
 * Tests the embedded front-end asset table and the asset protocol that serves it. The fixture
 * table is compared file by file against the build folder at QUILLON_FIXTURE_DIST, and its script
 * hashes are recomputed with OpenSSL. Path resolution, content types and per-response policy
 * completion are exercised through resolve_asset_key, serve_asset and complete_page_policy. Nonces
 * come either from counting_nonces, which makes them predictable, or from serve_asset's own random
 * source. The last two tests run the embedding tool at QUILLON_EMBED_TOOL as a separate process
 * and check its output, exit status and stamp handling.
 */
#include "config/app_config.h"
#include "shell/asset_protocol.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace quillon::embedded {
extern const quillon::config::AssetTable fixture_assets;
}

namespace quillon::shell {
namespace {

namespace fs = std::filesystem;
using config::AssetTable;

// Every test reads the single fixture table that is linked into the test binary.
const AssetTable& table() { return embedded::fixture_assets; }
const fs::path kDist = QUILLON_FIXTURE_DIST;

// Reads in binary mode so the bytes compare exactly with the decompressed embedded copy.
std::string read_disk(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds a policy hash source: the SHA-256 of the bytes, Base64-encoded and wrapped as
// 'sha256-...'.
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // 64 bytes leave room for the 44 Base64 characters of a 32-byte digest plus the terminating NUL
  // that EVP_EncodeBlock writes.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// The sources a directive of a policy lists.
std::vector<std::string> directive(const std::string& policy, const std::string& name) {
  std::vector<std::string> out;
  std::stringstream parts(policy);
  std::string part;
  // Splits the policy on semicolons and then on whitespace: the first word names the directive and
  // the remaining words are its sources. A repeated directive has all of its sources appended, and
  // an absent directive gives an empty list.
  while (std::getline(parts, part, ';')) {
    std::stringstream words(part);
    std::string first, word;
    words >> first;
    if (first != name) continue;
    while (words >> word) out.push_back(word);
  }
  return out;
}

// Captures nonce values in page order, but only where nonce is the first attribute directly after
// the tag name.
std::vector<std::string> nonces_in_page(const std::string& html, const std::string& tag) {
  std::vector<std::string> out;
  std::regex re("<" + tag + " nonce=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// Each call to the returned source yields the next value of n1, n2, n3 and so on, so a test can
// predict which nonce lands where.
NonceSource counting_nonces() {
  return [n = 0]() mutable { return "n" + std::to_string(++n); };
}

// Keys are each file's path relative to the build folder, written with forward slashes and a
// leading slash, so assets/chunk-TEST.js becomes /assets/chunk-TEST.js.
TEST(AssetTable, HoldsEveryFileOfTheBuildFolderCompressed) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(entry.path(), kDist).generic_string();
    SCOPED_TRACE(key);
    const config::EmbeddedAsset* asset = table().find(key);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(*table().read(key), read_disk(entry.path()));
    // asset->size is the uncompressed size, because it must equal the file's size on disk.
    EXPECT_EQ(asset->size, entry.file_size());
  }
  EXPECT_EQ(table().assets.size(), files);
  EXPECT_TRUE(std::ranges::is_sorted(table().assets, {}, &config::EmbeddedAsset::key));
  EXPECT_FALSE(table().read("/nope.js"));
  EXPECT_FALSE(table().read("index.html"));  // keys start with "/"
}

// Hashes are taken over the decompressed bytes of every .js asset in table order, and
// script_hashes must list them in that same order.
TEST(AssetTable, ScriptHashesAreRecomputedFromTheDecompressedBytes) {
  std::vector<std::string> expected;
  for (const auto& asset : table().assets)
    if (asset.key.ends_with(".js")) expected.push_back(sha256_source(*table().read(asset.key)));
  ASSERT_EQ(expected.size(), 4u);  // probe, splash_probe, frame and the chunk
  std::vector<std::string> actual(table().script_hashes.begin(), table().script_hashes.end());
  EXPECT_EQ(actual, expected);
  // 53 is the 8 characters of 'sha256-, plus 44 Base64 characters of a 32-byte digest, plus the
  // closing quote.
  for (const auto& h : actual) EXPECT_EQ(h.size(), 53u) << h;
}

// A page's list is the global script hashes followed by the hashes of its own inline scripts.
// Pages without inline scripts, and files that are not HTML, get just the global list.
TEST(AssetTable, PagesListTheHashesOfTheirInlineScripts) {
  auto index = table().page_script_hashes("/index.html");
  const std::vector<std::string_view> global(table().script_hashes.begin(), table().script_hashes.end());
  ASSERT_EQ(index.size(), global.size() + 2);  // the commented-out script is no script
  EXPECT_TRUE(std::equal(global.begin(), global.end(), index.begin()));
  // Inline hashes follow the global ones, with the page's first inline script first.
  EXPECT_EQ(index[global.size()], sha256_source("window.probeInline = 'first';"));
  EXPECT_EQ(index[global.size() + 1], sha256_source("window.probeInline2 = 'second';"));
  EXPECT_EQ(table().page_script_hashes("/splash.html"), global);
  EXPECT_EQ(table().page_script_hashes("/style.css"), global);
}

TEST(AssetResolution, FallsBackAsDocumented) {
  struct Case {
    std::string path;
    std::optional<std::string> key;
  };
  for (const Case& c : std::vector<Case>{{"/", "/index.html"},
                                         {"", "/index.html"},
                                         {"/index.html", "/index.html"},
                                         {"/splash.html", "/splash.html"},
                                         {"/settings", "/index.html"},
                                         {"/about", "/about.html"},
                                         {"/a%62out", "/about.html"},
                                         {"/guide", "/guide/index.html"},
                                         {"/guide/index.html", "/guide/index.html"},
                                         {"/assets/chunk-TEST.js", "/assets/chunk-TEST.js"},
                                         {"/assets/missing.js", "/index.html"},
                                         {"//style.css", "/style.css"},
                                         {"/../index.html", "/index.html"}})
    EXPECT_EQ(resolve_asset_key(table(), c.path), c.key) << c.path;

  // With an empty table even the fallback misses, so resolution gives nullopt and serving answers
  // 404 with no policy header.
  const AssetTable empty{};
  EXPECT_EQ(resolve_asset_key(empty, "/"), std::nullopt);
  AssetResponse missing = serve_asset(empty, "/settings", "script-src 'self'");
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.content_security_policy);
}

// Each placeholder in the page gets the next nonce in order of appearance, so script, style,
// script become n1, n2, n3. In script-src the script nonces and then the page's hashes follow
// 'self', and the style nonce is appended after the configured style sources. Other directives
// pass through unchanged.
TEST(AssetServing, IndexCarriesThePolicyWithNoncesInPageOrderThenHashes) {
  const std::string policy = config::app_config().csp;
  AssetResponse r = serve_asset(table(), "/", policy, counting_nonces());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.key, "/index.html");
  EXPECT_EQ(r.content_type, "text/html");
  ASSERT_TRUE(r.content_security_policy);
  // Occurrences in the page: script n1, style n2, script n3.
  EXPECT_EQ(nonces_in_page(r.body, "script"), (std::vector<std::string>{"n1", "n3"}));
  EXPECT_EQ(nonces_in_page(r.body, "style"), (std::vector<std::string>{"n2"}));
  // No placeholder may survive the substitution.
  EXPECT_EQ(r.body.find("__SCRIPT_NONCE__"), std::string::npos);
  EXPECT_EQ(r.body.find("__STYLE_NONCE__"), std::string::npos);

  std::vector<std::string> script_src = {"'self'", "'nonce-n1'", "'nonce-n3'"};
  for (auto h : table().page_script_hashes("/index.html")) script_src.emplace_back(h);
  EXPECT_EQ(directive(*r.content_security_policy, "script-src"), script_src);
  EXPECT_EQ(directive(*r.content_security_policy, "style-src"),
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "blob:", "'nonce-n2'"}));
  EXPECT_EQ(directive(*r.content_security_policy, "default-src"), directive(policy, "default-src"));
  EXPECT_EQ(directive(*r.content_security_policy, "connect-src"), directive(policy, "connect-src"));
}

// Without a nonce source, serve_asset draws random nonces of at least 16 characters, and two
// responses must get different ones.
TEST(AssetServing, EverySplashResponseHasItsOwnNonceMatchingTheHeader) {
  const std::string policy = config::app_config().csp;
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    AssetResponse r = serve_asset(table(), "/splash.html", policy);  // real random nonces
    ASSERT_TRUE(r.content_security_policy);
    auto in_page = nonces_in_page(r.body, "style");
    ASSERT_EQ(in_page.size(), 1u);
    auto style_src = directive(*r.content_security_policy, "style-src");
    EXPECT_EQ(style_src.back(), "'nonce-" + in_page[0] + "'");
    EXPECT_EQ(std::ranges::count_if(style_src, [](const std::string& s) { return s.starts_with("'nonce-"); }), 1);
    auto script_src = directive(*r.content_security_policy, "script-src");
    // The splash page gets no script nonce, so script-src holds only 'self' plus the global
    // hashes.
    EXPECT_EQ(script_src.size(), 1 + table().script_hashes.size());  // 'self' and the hashes, no nonce
    EXPECT_GE(in_page[0].size(), 16u);
    seen.push_back(in_page[0]);
  }
  EXPECT_NE(seen[0], seen[1]);
}

// Only HTML pages get a policy. Other assets come back byte for byte as they are on disk, with a
// type chosen from the extension, and an unknown extension falls back to application/octet-stream.
TEST(AssetServing, OtherAssetsCarryNoPolicyAndTheirContentType) {
  const std::string policy = config::app_config().csp;
  struct Case {
    std::string path;
    std::string type;
  };
  for (const Case& c : std::vector<Case>{
           {"/style.css", "text/css"}, {"/probe.js", "text/javascript"}, {"/logo.svg", "image/svg+xml"}}) {
    AssetResponse r = serve_asset(table(), c.path, policy);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_FALSE(r.content_security_policy) << c.path;
    EXPECT_EQ(r.body, read_disk(kDist / c.path.substr(1)));
  }
  for (const Case& c : std::vector<Case>{{"/x.woff2", "font/woff2"},
                                         {"/x.ttf", "font/ttf"},
                                         {"/x.json", "application/json"},
                                         {"/x.bin", "application/octet-stream"}})
    EXPECT_EQ(content_type_for(c.path), c.type);
}

// When the base policy lacks script-src or style-src, complete_page_policy appends a new directive
// holding just the hashes or the nonces, with script-src before style-src.
TEST(AssetServing, APolicyWithoutADirectiveGetsOneAdded) {
  auto page = complete_page_policy("<style nonce=\"__STYLE_NONCE__\"></style>", "default-src 'self'", {"'sha256-x'"},
                                   counting_nonces());
  EXPECT_EQ(page.html, "<style nonce=\"n1\"></style>");
  EXPECT_EQ(page.policy, "default-src 'self'; script-src 'sha256-x'; style-src 'nonce-n1'");
}

// The embedding step itself: a missing front-end build stops the build with
// a message that says what to do.
TEST(EmbedTool, MissingFrontEndBuildIsAClearError) {
  // The tool must not leave an output file behind when it fails.
  const fs::path out = fs::temp_directory_path() / "quillon-embed-missing.cpp";
  // The arguments are the source folder, the output source, the word assets and a depfile path;
  // 2>&1 folds the error message into the captured output.
  const std::string command = std::string(QUILLON_EMBED_TOOL) + " /nonexistent/quillon/browser " + out.string() +
                              " assets " + out.string() + ".d 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) output += buf;
  // pclose gives the command's wait status, which is non-zero when the tool fails.
  int status = pclose(pipe);
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("the front-end build is missing: /nonexistent/quillon/browser has no index.html"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("npx ng build"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(out));
}

// A second run over the same folder leaves the source's time alone, so make
// recompiles nothing, and marks the step done on the stamp the depfile names.
TEST(EmbedTool, UnchangedFolderKeepsTheSourceAndTouchesTheStamp) {
  // The process id keeps concurrent test runs from sharing one folder.
  const fs::path dir = fs::temp_directory_path() / ("quillon-embed-again-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "assets.cpp";
  const fs::path stamp = dir / "assets.cpp.stamp";
  // This run passes a stamp path as a further argument, and the depfile is named after the stamp.
  const std::string command = std::string(QUILLON_EMBED_TOOL) + " " + QUILLON_FIXTURE_DIST + " " + out.string() +
                              " assets " + stamp.string() + ".d " + stamp.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(fs::exists(out));
  ASSERT_TRUE(fs::exists(stamp));

  // The source is backdated by an hour and the stamp is deleted, so the second run can show that
  // it recreates the stamp while the source keeps its backdated time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(out, old);
  fs::remove(stamp);
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(fs::last_write_time(out), old);
  EXPECT_TRUE(fs::exists(stamp));
  std::ifstream depfile(stamp.string() + ".d");
  std::string first;
  std::getline(depfile, first);
  // rfind at position 0 checks that the depfile's first line begins with the stamp path and a
  // colon, which makes the stamp the depfile's target.
  EXPECT_EQ(first.rfind(stamp.string() + ":", 0), 0U) << first;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon::shell
