// The page's own mechanisms where most users run it: the real front end in
// the host's web view (WebKitGTK), with the real service and a loopback peer.
// Secrets and responses survive restarts only in protected form; a large
// answer is formatted on the page's worker and copied whole.

#include "../update/fixture.h"
#include "../x11_tools.h"
#include "page_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace quillon {
namespace {

namespace fs = std::filesystem;
namespace x11 = testing_x11;
using page_probe::json;
using page_probe::Peer;
using page_probe::ProbeApp;
using update_fixture::base64;
using x11::screenshot_path;

bool built() { return fs::exists(QUILLON_PROBE_HOST) && fs::exists(QUILLON_SERVICE); }

// The lines of the response body as the code editor shows them, top down.
std::vector<std::string> body_lines(ProbeApp& app) {
  json lines = app.find(".rp-body .view-line");
  std::sort(lines.begin(), lines.end(), [](const json& a, const json& b) { return a["y"] < b["y"]; });
  std::vector<std::string> out;
  for (const json& line : lines) {
    std::string text = line["text"].get<std::string>();
    for (std::size_t at; (at = text.find("\xc2\xa0")) != std::string::npos;) text.replace(at, 2, " ");
    out.push_back(text);
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string field_value(ProbeApp& app, const std::string& selector) {
  json found = app.find(selector, "", 10);
  return found.empty() ? "(no field)" : found[0]["value"].get<std::string>();
}

// Clicks into the field, types once it has the focus, and waits until the
// page has taken every key.
void type_into(ProbeApp& app, const std::string& selector, const std::string& text) {
  auto focused = [&] { return app.ask({{"ask", "focused"}, {"selector", selector}}) == json(true); };
  // A click while the page still lays the field out can miss it.
  for (int attempt = 0; attempt < 3 && !focused(); ++attempt) {
    ASSERT_TRUE(app.click(selector)) << selector;
    x11::wait_until(10, focused);
  }
  ASSERT_TRUE(focused()) << selector << " did not take the focus";
  app.type(text);
  x11::wait_until(10, [&] { return field_value(app, selector) == text; });
  ASSERT_EQ(field_value(app, selector), text);
}

void enter_url(ProbeApp& app, const std::string& url) {
  // A new tab opens with the field open already; on a busy machine either shows late.
  const std::string field = "app-url-bar input.vi-input", display = "app-url-bar .vi-display";
  x11::wait_until(30, [&] { return !app.find(field).empty() || !app.find(display).empty(); });
  // A click the page took before it was ready is made again.
  const bool open = x11::wait_until(60, [&] {
    if (!app.find(field).empty()) return true;
    app.click(display);
    return !app.find(field, "", 5).empty();
  });
  ASSERT_TRUE(open) << "the URL field did not open";
  ASSERT_NO_FATAL_FAILURE(type_into(app, "app-url-bar input.vi-input", url));
}

// Chooses the authentication and types its fields.
void enter_auth(ProbeApp& app, const std::string& type,
                const std::vector<std::pair<std::string, std::string>>& fields) {
  ASSERT_TRUE(app.click(".pane-tabs[aria-label='Request sections'] .pane-tab", "Auth"));
  ASSERT_TRUE(app.ask({{"ask", "choose"}, {"selector", "app-auth-editor select[aria-label='Type']"}, {"value", type}}));
  for (const auto& [selector, text] : fields) ASSERT_NO_FATAL_FAILURE(type_into(app, selector, text));
}

// Sends the shown request and waits for its answer; the status line shown.
std::string send(ProbeApp& app, double seconds = 30) {
  if (!app.click(".ub-send")) return "no Send button";
  json status = json::array();
  x11::wait_until(seconds, [&] {
    status = app.find("[data-testid='response-status']");
    return !status.empty() && app.find(".rp-sending").empty();
  });
  return status.empty() ? "no status" : status[0]["text"].get<std::string>();
}

// Shows the tab at this place in the strip.
bool show_tab(ProbeApp& app, std::size_t index) {
  json tabs = app.find(".req-tab", "", 10);
  std::sort(tabs.begin(), tabs.end(), [](const json& a, const json& b) { return a["x"] < b["x"]; });
  if (tabs.size() <= index) return false;
  const json& t = tabs[index];
  // Left of the middle: the close button sits at the right end.
  app.click_at(static_cast<int>(t["x"].get<double>() + 30),
               static_cast<int>(t["y"].get<double>() + t["height"].get<double>() / 2));
  return true;
}

// The stored tabs' text, once the page's write holds every protected value.
std::string stored_tabs(ProbeApp& app) {
  std::string text;
  x11::wait_until(20, [&] {
    auto stored = app.ask({{"ask", "storage"}, {"key", "quillon_tabs"}});
    text = stored && stored->is_string() ? stored->get<std::string>() : "";
    const json doc = json::parse(text, nullptr, false);
    auto sealed = [&](const char* at) {
      return doc.is_object() && doc.value(json::json_pointer(at), "").starts_with("qlp2:");
    };
    return sealed("/tabs/0/auth/token") && sealed("/tabs/0/response/body") && sealed("/tabs/1/auth/password") &&
           sealed("/tabs/1/response/body");
  });
  return text;
}

TEST(PageInHost, SecretsAreStoredOnlyProtectedAndComeBackAfterTwoRestarts) {
  if (!built()) GTEST_SKIP() << "the probe host or the service is not built";
  Peer peer;
  ASSERT_GT(peer.port(), 0) << "httpbin did not start";
  const std::string token = "qtBearer7Hk29xQ", user = "quill", password = "qtBasicP4ss81";
  const std::vector<std::string> secrets = {token, password, base64(user + ":" + password)};

  ProbeApp app;
  ASSERT_TRUE(app.start()) << "main or its page did not come";
  // A bearer token, sent to a peer that echoes the request's headers in its body.
  ASSERT_NO_FATAL_FAILURE(enter_url(app, peer.base() + "/anything"));
  ASSERT_NO_FATAL_FAILURE(enter_auth(app, "bearer", {{"input[placeholder='Enter bearer token']", token}}));
  EXPECT_EQ(send(app), "200 OK");
  EXPECT_NE(joined(body_lines(app)).find("\"Bearer " + token + "\""), std::string::npos) << joined(body_lines(app));
  // A basic password, in a second tab, to the same peer.
  ASSERT_TRUE(app.click("button[aria-label='New request']"));
  ASSERT_NO_FATAL_FAILURE(enter_url(app, peer.base() + "/anything"));
  ASSERT_NO_FATAL_FAILURE(
      enter_auth(app, "basic", {{"input[placeholder='Username']", user}, {"input[placeholder='Password']", password}}));
  EXPECT_EQ(send(app), "200 OK");
  EXPECT_NE(joined(body_lines(app)).find("\"Basic " + secrets[2] + "\""), std::string::npos) << joined(body_lines(app));
  const std::string in_page = stored_tabs(app);
  for (const auto& secret : secrets) EXPECT_EQ(in_page.find(secret), std::string::npos) << secret;
  x11::screenshot(screenshot_path("page-secrets-sent"));

  for (int restart = 1; restart <= 2; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    ASSERT_TRUE(app.close());
    // What the web view keeps on disk holds the protected values and no secret in clear.
    std::string stored;
    for (const auto& file : page_probe::local_storage_files()) stored += update_fixture::read(file);
    ASSERT_TRUE(page_probe::holds(stored, "quillon_tabs")) << "no local storage with the tabs was found";
    EXPECT_TRUE(page_probe::holds(stored, "\"token\":\"qlp2:"));
    EXPECT_TRUE(page_probe::holds(stored, "\"password\":\"qlp2:"));
    EXPECT_TRUE(page_probe::holds(stored, "\"body\":\"qlp2:"));
    for (const auto& secret : secrets) EXPECT_FALSE(page_probe::holds(stored, secret)) << secret;

    ASSERT_TRUE(app.start()) << "main or its page did not come back";
    ASSERT_TRUE(show_tab(app, 0));
    EXPECT_EQ(field_value(app, "input[placeholder='Enter bearer token']"), token);
    x11::wait_until(10, [&] { return !body_lines(app).empty(); });
    EXPECT_NE(joined(body_lines(app)).find("\"Bearer " + token + "\""), std::string::npos) << joined(body_lines(app));
    ASSERT_TRUE(show_tab(app, 1));
    EXPECT_EQ(field_value(app, "input[placeholder='Password']"), password);
    x11::wait_until(10, [&] { return joined(body_lines(app)).find("Basic ") != std::string::npos; });
    EXPECT_NE(joined(body_lines(app)).find("\"Basic " + secrets[2] + "\""), std::string::npos)
        << joined(body_lines(app));
    x11::screenshot(screenshot_path("page-secrets-restart-" + std::to_string(restart)));
  }
  EXPECT_TRUE(app.close());
}

TEST(PageInHost, LargeJsonAnswerIsShownPrettyPrintedAndCopiedWhole) {
  if (!built()) GTEST_SKIP() << "the probe host or the service is not built";
  Peer peer;
  ASSERT_GT(peer.port(), 0) << "the peer did not start";
  ProbeApp app;
  ASSERT_TRUE(app.start()) << "main or its page did not come";
  ASSERT_NO_FATAL_FAILURE(enter_url(app, peer.base() + "/big?bytes=1200000"));
  EXPECT_EQ(send(app, 60), "200 OK");

  std::vector<std::string> lines;
  x11::wait_until(30, [&] { return (lines = body_lines(app)).size() >= 3; });
  x11::screenshot(screenshot_path("page-large-json"));
  ASSERT_GE(lines.size(), 3u) << joined(lines);
  EXPECT_EQ(lines[0], "[");
  EXPECT_EQ(lines[1], "  {");
  EXPECT_EQ(lines[2], "    \"id\": 0,");
  // The formatting ran on the page's worker, not on the fallback in the page.
  auto workers = app.ask({{"ask", "workers"}});
  ASSERT_TRUE(workers && workers->is_array());
  auto format =
      std::find_if(workers->begin(), workers->end(), [](const json& w) { return w["name"] == "body-format"; });
  ASSERT_NE(format, workers->end()) << workers->dump();
  EXPECT_GT((*format)["messages"], 0) << workers->dump();
  EXPECT_EQ((*format)["errors"], 0) << workers->dump();

  ASSERT_TRUE(app.click("button[aria-label='Copy response']"));
  EXPECT_FALSE(app.find("button[aria-label='Copy response'][title='Copied']", "", 30).empty()) << "no Copied";
  x11::screenshot(screenshot_path("page-large-json-copied"));
  const std::optional<std::string> copied = page_probe::clipboard_text();
  EXPECT_TRUE(app.close());

  ASSERT_TRUE(copied) << "nothing on the clipboard";
  const nlohmann::ordered_json items = nlohmann::ordered_json::parse(*copied, nullptr, false);
  ASSERT_TRUE(items.is_array()) << copied->substr(0, 200);
  EXPECT_EQ(*copied, items.dump(2)) << "not the pretty-printed text";
  EXPECT_GE(items.dump().size(), 1200000u) << "not the whole answer";
  for (std::size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i]["id"], i) << "items lost before " << i;
}

// A click on the URL field's display enters edit mode: the keys typed right
// after it, Ctrl+A too, all reach the field, try after try.
TEST(PageInHost, KeysTypedRightAfterAClickOnTheUrlFieldAllReachIt) {
  if (!built()) GTEST_SKIP() << "the probe host or the service is not built";
  ProbeApp app;
  ASSERT_TRUE(app.start()) << "main or its page did not come";
  const std::string input = "app-url-bar input.vi-input";
  std::string url = "http://127.0.0.1:8081/x?keep=me";
  ASSERT_NO_FATAL_FAILURE(enter_url(app, url));
  // a busy page: the keys come while the click is still being handled
  ASSERT_TRUE(app.ask({{"ask", "holdOnPress"}, {"ms", 300}}));
  for (int attempt = 0; attempt < 20; ++attempt) {
    // leaves the field, which shows its display again
    app.key("Tab");
    ASSERT_FALSE(app.find("app-url-bar .vi-display", "", 5).empty()) << "attempt " << attempt;
    const bool replace = attempt % 2 == 0;
    const std::string typed = replace ? "http://127.0.0.1:8081/y" + std::to_string(attempt) : "abc";
    url = replace ? typed : url + typed;
    ASSERT_TRUE(app.click_and_type("app-url-bar .vi-display", typed, replace));
    x11::wait_until(10, [&] { return field_value(app, input) == url; });
    ASSERT_EQ(field_value(app, input), url) << "attempt " << attempt;
  }
  EXPECT_TRUE(app.close());
}

}  // namespace
}  // namespace quillon
