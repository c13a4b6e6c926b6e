/*
 * Tests the parts of the webview bridge: message parsing keyed by a per-session secret, reply
 * envelopes, origin and navigation checks, the Responder that settles a call once, and the
 * EventRegistry that routes emitted events to listeners. A bridge message is JSON with key, cmd
 * and optional args. Any key failure yields the generic kBridgeRefused text, and cmd and args are
 * only reported on once the key matches. The event tests register listeners per owning window and
 * follow them through emit, unlisten and forget_window.
 */
#include "shell/bridge_protocol.h"
#include "shell/command.h"
#include "shell/event_registry.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillon::shell {
namespace {

using nlohmann::json;

TEST(BridgeMessage, OnlyMessagesWithTheKeyAreCalls) {
  // Keys are 64 characters long and differ from call to call.
  const std::string key = make_bridge_key();
  ASSERT_EQ(key.size(), 64u);
  EXPECT_NE(key, make_bridge_key());

  auto ok = parse_bridge_message(json{{"key", key}, {"cmd", "show_main_window"}}.dump(), key);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->cmd, "show_main_window");
  EXPECT_EQ(ok->args, json::object());
  auto with_args = parse_bridge_message(json{{"key", key}, {"cmd", "c"}, {"args", {{"label", "main"}}}}.dump(), key);
  ASSERT_TRUE(with_args);
  EXPECT_EQ(with_args->args["label"], "main");

  struct Case {
    std::string message;
    std::string error;
  };
  const std::string refused(kBridgeRefused);
  std::string other_key = key;
  // Flipping the final character gives a key of the same length that differs in one place, so the
  // comparison must cover the whole key.
  other_key.back() = other_key.back() == '0' ? '1' : '0';
  // A missing, wrong, shorter, non-string or empty key, as well as non-object or unparseable text,
  // all give the same refusal text. Only with a matching key are a bad cmd or non-object args
  // reported with their own errors.
  for (const Case& c : std::vector<Case>{
           {json{{"cmd", "show_main_window"}}.dump(), refused},
           {json{{"key", other_key}, {"cmd", "show_main_window"}}.dump(), refused},
           {json{{"key", key.substr(1)}, {"cmd", "show_main_window"}}.dump(), refused},
           {json{{"key", 7}, {"cmd", "show_main_window"}}.dump(), refused},
           {json{{"key", ""}, {"cmd", "show_main_window"}}.dump(), refused},
           {"\"just text\"", refused},
           {"not json", refused},
           {"", refused},
           {json{{"key", key}}.dump(), "invalid command name"},
           {json{{"key", key}, {"cmd", ""}}.dump(), "invalid command name"},
           {json{{"key", key}, {"cmd", 3}}.dump(), "invalid command name"},
           {json{{"key", key}, {"cmd", "c"}, {"args", json::array()}}.dump(), "command arguments must be an object"},
       }) {
    auto r = parse_bridge_message(c.message, key);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.error) << c.message;
  }
  // An empty expected key admits nothing.
  EXPECT_FALSE(parse_bridge_message(json{{"key", ""}, {"cmd", "x"}}.dump(), ""));
}

TEST(BridgeMessage, ReplyEnvelopes) {
  // Replies are JSON objects: ok true with a value, or ok false with an error.
  EXPECT_EQ(json::parse(reply_ok(nullptr)), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(json::parse(reply_ok(json{{"a", 1}})), (json{{"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(json::parse(reply_error("Command x not found")), (json{{"ok", false}, {"error", "Command x not found"}}));
}

// An app page is the quillon scheme on host localhost with no port or user info, and any path,
// query or fragment. Navigation also allows about:blank, about:srcdoc and blobs of the app origin,
// and refuses every other case, including data and javascript URLs.
TEST(BridgeOrigin, AppPagesAndAllowedNavigations) {
  struct Case {
    std::string uri;
    bool app_page;
    bool navigable;
  };
  for (const Case& c : std::vector<Case>{
           {"quillon://localhost/", true, true},
           {"quillon://localhost", true, true},
           {"quillon://localhost/splash.html", true, true},
           {"quillon://localhost/index.html?x=1#y", true, true},
           {"quillon://localhost.evil/", false, false},
           {"quillon://localhostx/", false, false},
           {"quillon://localhost:8080/", false, false},
           {"quillon://localhost@evil/", false, false},
           {"quillon://other/", false, false},
           {"http://localhost/", false, false},
           {"http://localhost:5555/api/collections", false, false},
           {"https://example.org/", false, false},
           {"file:///etc/passwd", false, false},
           {"about:blank", false, true},
           {"about:srcdoc", false, true},
           {"blob:quillon://localhost/2c4e-11", false, true},
           {"blob:https://example.org/2c4e", false, false},
           {"data:text/html,hi", false, false},
           {"javascript:alert(1)", false, false},
       }) {
    EXPECT_EQ(is_app_page(c.uri), c.app_page) << c.uri;
    EXPECT_EQ(navigation_allowed(c.uri), c.navigable) << c.uri;
  }
}

TEST(BridgeOrigin, PagesOfTheWindows) {
  // The index page maps to the bare root URL, while other pages keep their file name.
  EXPECT_EQ(page_url("index.html"), "quillon://localhost/");
  EXPECT_EQ(page_url("splash.html"), "quillon://localhost/splash.html");
}

// The first settlement wins and later resolve or reject calls are ignored. A Responder whose
// copies are all destroyed without settling delivers one rejection.
TEST(Responder, SettlesOnceAndADroppedCallIsRejected) {
  std::vector<std::string> delivered;
  {
    Responder r([&](std::string e) { delivered.push_back(std::move(e)); });
    r.resolve(1);
    r.reject("late");
    r.resolve(2);
    EXPECT_TRUE(r.settled());
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(json::parse(delivered[0])["value"], 1);

  delivered.clear();
  {
    Responder r([&](std::string e) { delivered.push_back(std::move(e)); });
    Responder copy = r;  // NOLINT(performance-unnecessary-copy-initialization): copies share the call
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(json::parse(delivered[0])["ok"], false);
}

// Two threads holding copies race to settle each Responder, and 200 deliveries over 200 rounds
// means exactly one per call. The jthreads join when the round's scope ends, before r is
// destroyed.
TEST(Responder, RacingSettlersDeliverOnce) {
  std::atomic<int> deliveries{0};
  for (int round = 0; round < 200; ++round) {
    Responder r([&](std::string) { ++deliveries; });
    std::jthread a([r] { r.resolve(nullptr); });
    std::jthread b([r] { r.reject("x"); });
  }
  EXPECT_EQ(deliveries.load(), 200);
}

// A Window target reaches listeners registered for that window or for Any. The default EventTarget
// reaches all three resize listeners. An AnyLabel target reaches listeners whose label matches,
// plus those for Any.
TEST(EventRegistry, EmissionsReachMatchingListeners) {
  EventRegistry events;
  auto on_main = events.listen("main", "shell://resize", EventTarget{"Window", "main"}, 11);
  events.listen("main", "shell://resize", EventTarget{"Window", "splash"}, 12);
  events.listen("splash", "shell://resize", EventTarget{"Any", ""}, 13);
  events.listen("main", "other", EventTarget{"Any", ""}, 14);

  auto handlers = [](const std::vector<EventDelivery>& d) {
    std::vector<std::int64_t> out;
    for (const auto& x : d) out.push_back(x.handler);
    return out;
  };
  auto to_main = events.emit("shell://resize", EventTarget{"Window", "main"}, {{"width", 1400}, {"height", 860}});
  EXPECT_EQ(handlers(to_main), (std::vector<std::int64_t>{11, 13}));
  EXPECT_EQ(to_main[0].window_label, "main");
  // The message carries the event name, the id that listen returned and the payload; window_label
  // is the window that owns the listener.
  EXPECT_EQ(to_main[0].message,
            (json{{"event", "shell://resize"}, {"id", on_main}, {"payload", {{"width", 1400}, {"height", 860}}}}));
  EXPECT_EQ(handlers(events.emit("shell://resize", EventTarget{}, nullptr)), (std::vector<std::int64_t>{11, 12, 13}));
  EXPECT_EQ(handlers(events.emit("shell://resize", EventTarget{"AnyLabel", "splash"}, nullptr)),
            (std::vector<std::int64_t>{12, 13}));

  // unlisten needs the owning window label as well as the id, and a mismatch removes nothing.
  events.unlisten("splash", on_main);  // not its listener
  EXPECT_EQ(handlers(events.emit("shell://resize", EventTarget{"Window", "main"}, nullptr)).size(), 2u);
  events.unlisten("main", on_main);
  EXPECT_EQ(handlers(events.emit("shell://resize", EventTarget{"Window", "main"}, nullptr)),
            (std::vector<std::int64_t>{13}));
  // forget_window removes listener 13, which splash owns, so the emit to main then reaches nobody.
  events.forget_window("splash");
  EXPECT_TRUE(events.emit("shell://resize", EventTarget{"Window", "main"}, nullptr).empty());
}

TEST(EventRegistry, TargetsAndNames) {
  // Null means Any and a plain string means AnyLabel with that label. An object needs a known
  // kind, and a Window kind also needs a label.
  EXPECT_EQ(parse_event_target(nullptr)->kind, "Any");
  EXPECT_EQ(parse_event_target(json{{"kind", "Window"}, {"label", "main"}})->label, "main");
  EXPECT_EQ(parse_event_target("main")->kind, "AnyLabel");
  EXPECT_FALSE(parse_event_target(json{{"kind", "Window"}}));
  EXPECT_FALSE(parse_event_target(json{{"kind", "Nowhere"}, {"label", "main"}}));
  EXPECT_FALSE(parse_event_target(json::array()));
  for (const char* good : {"shell://resize", "probe-ping", "a_b:c/d"}) EXPECT_TRUE(valid_event_name(good)) << good;
  // Names may use letters and - _ : /, while empty names, spaces, quotes, parentheses, semicolons
  // and non-ASCII characters are rejected.
  for (const char* bad : {"", "a b", "x');alert(1);//", "é"}) EXPECT_FALSE(valid_event_name(bad)) << bad;
}

}  // namespace
}  // namespace quillon::shell
