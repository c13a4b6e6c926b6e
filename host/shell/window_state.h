#pragma once
// The window-state records: what each window's size, position and states
// were, kept in memory while the app runs and stored as one JSON file.
// Geometry is in physical pixels. No GTK here: the GTK side feeds and reads it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon::shell {

struct WindowStateRecord {
  std::uint32_t width = 0, height = 0;  // inner size
  std::int32_t x = 0, y = 0;            // outer position
  std::int32_t prev_x = 0, prev_y = 0;  // the position before the last move
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool is_default() const { return *this == WindowStateRecord{}; }
  // A move keeps where the window came from; a repeat of the same place is no move.
  void move_to(std::int32_t nx, std::int32_t ny);
  bool operator==(const WindowStateRecord&) const = default;
};

using WindowStateMap = std::map<std::string, WindowStateRecord>;

// Parses the file's text. Entries that are not objects of the right field
// types, and entries at their defaults, are left out; text that is not a JSON
// object gives nothing.
WindowStateMap parse_window_state(const std::string& text);
// Two-space indent, fields in the file's order; default entries left out.
std::string format_window_state(const WindowStateMap& records);

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// What the restore of one window applies, in physical pixels.
struct RestorePlan {
  bool decorated = true;
  bool apply_decorations = false;
  std::optional<std::pair<int, int>> position;
  std::optional<std::pair<int, int>> size;
  bool maximize = false;
  bool fullscreen = false;
};

// The position applies only when a corner of the saved rectangle lies on a
// present monitor (and the display can place windows at all); a maximised
// window goes back to where it was before it was maximised.
RestorePlan plan_restore(const WindowStateRecord& record, std::uint32_t flags, const std::vector<PixelRect>& monitors,
                         bool positions_supported);

// The records of a run: read once at start, written at the end.
class WindowStateStore {
 public:
  explicit WindowStateStore(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

  // A missing or unreadable file counts as empty.
  void load();
  // Creates the folder; writes atomically. The error names what failed.
  std::optional<std::string> save() const;

  std::optional<WindowStateRecord> get(const std::string& label) const;
  void put(const std::string& label, const WindowStateRecord& record);
  // Back to what the file held for the label when it was loaded (no entry
  // if it held none).
  void revert(const std::string& label);

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  WindowStateMap records_;
  WindowStateMap loaded_;
};

}  // namespace quillon::shell
