// The window-state file and the restore rules, with no display.

#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillon::shell {
namespace {

// Used as the kept-properties mask for plan_restore; OnlyKeptPropertiesApply contrasts it with a
// mask of 0, which is expected to yield an empty plan.
constexpr std::uint32_t kKept = 1 | 2 | 4 | 16 | 32;  // everything but visibility

TEST(WindowStateFile, HasTheFieldsInOrderWithTwoSpaces) {
  WindowStateMap records;
  // The values follow the field order the file writes: width, height, x, y, prev_x, prev_y,
  // maximized, visible, decorated, fullscreen.
  records["main"] = {1400, 860, 10, -20, 5, 6, true, true, false, false};
  records["splash"] = {};  // at its defaults: no entry
  EXPECT_EQ(format_window_state(records), R"({
  "main": {
    "width": 1400,
    "height": 860,
    "x": 10,
    "y": -20,
    "prev_x": 5,
    "prev_y": 6,
    "maximized": true,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
})");
  // The round trip gives back only "main": the record left at its defaults is neither written nor
  // read.
  EXPECT_EQ(parse_window_state(format_window_state(records)), (WindowStateMap{{"main", records["main"]}}));
}

TEST(WindowStateFile, UnreadableTextAndEntriesCountAsNone) {
  EXPECT_TRUE(parse_window_state("").empty());
  EXPECT_TRUE(parse_window_state("[1,2]").empty());
  EXPECT_TRUE(parse_window_state("{\"main\": {\"width\": 1").empty());
  // Each faulty entry is expected to be dropped on its own, not the whole file: a negative width,
  // a width one past the 32-bit unsigned range, a number instead of an object, and a number
  // instead of a boolean.
  auto r = parse_window_state(R"({"main": {"width": -1}, "splash": {"width": 300, "height": 200},
                                  "big": {"width": 4294967296}, "odd": 3, "flag": {"maximized": 1}})");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r["splash"].width, 300u);
  // Fields missing from an entry take their defaults.
  EXPECT_EQ(r["splash"].x, 0);
}

TEST(WindowStateFile, StoreWritesItsFolderAndReadsItBack) {
  // The pid keeps the folder apart from concurrent runs, and removing it first ensures load starts
  // with no file.
  const auto dir = std::filesystem::temp_directory_path() / ("quillon-ws-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  WindowStateStore store(dir / "com.example" / ".window-state.json");
  store.load();  // no file: empty
  EXPECT_FALSE(store.get("main"));
  store.put("main", {800, 600, 1, 2, 0, 0, false, true, true, false});
  // save must create both missing folder levels; the test treats a false result as success.
  ASSERT_FALSE(store.save());
  WindowStateStore again(store.file());
  again.load();
  EXPECT_EQ(again.get("main"), store.get("main"));
  std::filesystem::remove_all(dir);
}

TEST(WindowStateRecord, MoveKeepsThePreviousPlace) {
  WindowStateRecord r;
  r.move_to(100, 50);
  // Trace: the first move gives x,y = 100,50; the second moves them into prev, giving prev =
  // 100,50; the third, to the same place, must leave prev unchanged.
  r.move_to(0, 0);  // maximised
  r.move_to(0, 0);  // the same place again
  EXPECT_EQ((std::pair{r.x, r.y}), (std::pair{0, 0}));
  EXPECT_EQ((std::pair{r.prev_x, r.prev_y}), (std::pair{100, 50}));
}

TEST(Restore, PositionOnlyWhenACornerIsOnAMonitor) {
  // The first monitor spans 0..1920 by 0..1080 and the second spans 1920..3200 by 0..1024.
  const std::vector<PixelRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* what;
    WindowStateRecord saved;
    bool positions;
    std::optional<std::pair<int, int>> position;
  } cases[] = {
      {"inside", {800, 600, 100, 100, 0, 0, false, true, true, false}, true, std::pair{100, 100}},
      {"top-left off, bottom-right on",
       {800, 600, -500, -500, 0, 0, false, true, true, false},
       true,
       std::pair{-500, -500}},
      {"on the second monitor", {800, 600, 2500, 300, 0, 0, false, true, true, false}, true, std::pair{2500, 300}},
      {"on no monitor", {800, 600, 5000, 5000, 0, 0, false, true, true, false}, true, std::nullopt},
      {"maximised: where it was before",
       {800, 600, 0, 0, 300, 200, true, true, true, false},
       true,
       std::pair{300, 200}},
      {"maximised, before-place on no monitor",
       {800, 600, 0, 0, 9000, 9000, true, true, true, false},
       true,
       std::nullopt},
      {"no positions on this display", {800, 600, 100, 100, 0, 0, false, true, true, false}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    RestorePlan plan = plan_restore(c.saved, kKept, monitors, c.positions);
    EXPECT_EQ(plan.position, c.position) << c.what;
    EXPECT_EQ(plan.size, (std::pair{800, 600})) << c.what;  // the size applies either way
    EXPECT_EQ(plan.maximize, c.saved.maximized) << c.what;
  }
}

TEST(Restore, OnlyKeptPropertiesApply) {
  const WindowStateRecord saved{800, 600, 100, 100, 0, 0, true, false, false, true};
  // A mask of 0 keeps nothing, so every part of the plan is expected to be empty.
  RestorePlan none = plan_restore(saved, 0, {{0, 0, 1920, 1080}}, true);
  EXPECT_FALSE(none.position || none.size || none.maximize || none.fullscreen || none.apply_decorations);
  RestorePlan all = plan_restore(saved, kKept, {{0, 0, 1920, 1080}}, true);
  // The saved decorated=false must still be applied, through apply_decorations together with
  // decorated false.
  EXPECT_TRUE(all.maximize && all.fullscreen && all.apply_decorations && !all.decorated);
}

}  // namespace
}  // namespace quillon::shell
