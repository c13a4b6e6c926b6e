/*
 * Turns window-state records to and from JSON, plans how a saved record is applied at restore, and
 * keeps a run's records in a mutex-guarded store. load fills both records_ and loaded_ from the
 * file; get and put work on records_; revert copies back from loaded_; save writes records_
 * atomically. Records at their defaults never reach the file.
 */
#include "shell/window_state.h"

#include "shell/atomic_file.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <sstream>

namespace quillon::shell {
namespace {

using nlohmann::json;

template <class T>
bool read_field(const json& entry, const char* key, T& field) {
  auto it = entry.find(key);
  if (it == entry.end()) return true;  // a missing field keeps its default
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
    field = it->get<bool>();
  } else {
    if (!it->is_number_integer()) return false;
    // Unsigned and signed JSON integers are range-checked against T separately: a width of
    // 4294967296 or -1 fails for uint32, and any failing field drops the whole record.
    if (it->is_number_unsigned()) {
      const auto v = it->get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
      field = static_cast<T>(v);
    } else {
      const auto v = it->get<std::int64_t>();
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return false;
      field = static_cast<T>(v);
    }
  }
  return true;
}

std::optional<WindowStateRecord> parse_record(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  WindowStateRecord r;
  const bool ok = read_field(entry, "width", r.width) && read_field(entry, "height", r.height) &&
                  read_field(entry, "x", r.x) && read_field(entry, "y", r.y) && read_field(entry, "prev_x", r.prev_x) &&
                  read_field(entry, "prev_y", r.prev_y) && read_field(entry, "maximized", r.maximized) &&
                  read_field(entry, "visible", r.visible) && read_field(entry, "decorated", r.decorated) &&
                  read_field(entry, "fullscreen", r.fullscreen);
  if (!ok) return std::nullopt;
  return r;
}

}  // namespace

void WindowStateRecord::move_to(std::int32_t nx, std::int32_t ny) {
  if (nx == x && ny == y) return;
  prev_x = x;
  prev_y = y;
  x = nx;
  y = ny;
}

WindowStateMap parse_window_state(const std::string& text) {
  WindowStateMap records;
  // Bad JSON gives a discarded value rather than an exception, and that fails the object test.
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return records;
  for (const auto& [label, entry] : doc.items())
    if (auto r = parse_record(entry); r && !r->is_default()) records[label] = *r;
  return records;
}

std::string format_window_state(const WindowStateMap& records) {
  // ordered_json keeps the fields in insertion order; labels come out sorted, as the map holds
  // them.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [label, r] : records) {
    if (r.is_default()) continue;
    doc[label] = {{"width", r.width},
                  {"height", r.height},
                  {"x", r.x},
                  {"y", r.y},
                  {"prev_x", r.prev_x},
                  {"prev_y", r.prev_y},
                  {"maximized", r.maximized},
                  {"visible", r.visible},
                  {"decorated", r.decorated},
                  {"fullscreen", r.fullscreen}};
  }
  return doc.dump(2);
}

RestorePlan plan_restore(const WindowStateRecord& r, std::uint32_t flags, const std::vector<PixelRect>& monitors,
                         bool positions_supported) {
  // Masks for the flags argument; any other bit has no effect here.
  constexpr std::uint32_t kSize = 1, kPosition = 2, kMaximized = 4, kDecorations = 16, kFullscreen = 32;
  RestorePlan plan;
  if (flags & kDecorations) {
    plan.apply_decorations = true;
    plan.decorated = r.decorated;
  }
  if ((flags & kPosition) && positions_supported) {
    // A maximised window is placed at prev_x, prev_y, where it stood before its last move.
    const int x = r.maximized ? r.prev_x : r.x;
    const int y = r.maximized ? r.prev_y : r.y;
    // Corners are inclusive: a 300 by 200 window at (1900, 100) has its top-left on a 1920 by 1080
    // monitor at the origin and keeps its place, while one at (2000, 100) has no corner on it and
    // gets no position.
    const int right = x + static_cast<int>(r.width) - 1, bottom = y + static_cast<int>(r.height) - 1;
    for (const auto& m : monitors) {
      if (m.contains(x, y) || m.contains(right, y) || m.contains(x, bottom) || m.contains(right, bottom)) {
        plan.position = std::pair{x, y};
        break;
      }
    }
  }
  // A zero width or height leaves the size unset.
  if ((flags & kSize) && r.width > 0 && r.height > 0)
    plan.size = std::pair{static_cast<int>(r.width), static_cast<int>(r.height)};
  plan.maximize = (flags & kMaximized) && r.maximized;
  plan.fullscreen = (flags & kFullscreen) && r.fullscreen;
  return plan;
}

void WindowStateStore::load() {
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  auto records = in ? parse_window_state(text.str()) : WindowStateMap{};
  std::lock_guard lock(mutex_);
  // Both maps get the same records, so revert returns a label to the file's state.
  records_ = loaded_ = std::move(records);
}

std::optional<std::string> WindowStateStore::save() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // Only the formatting holds the lock; folder creation and the write happen outside it.
    text = format_window_state(records_);
  }
  std::error_code ec;
  // An already existing folder is no error.
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return "cannot create the folder of " + file_.filename().string() + ": " + ec.message();
  if (auto written = write_file_atomic(file_, text); !written) return written.error();
  return std::nullopt;
}

std::optional<WindowStateRecord> WindowStateStore::get(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(label);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::put(const std::string& label, const WindowStateRecord& record) {
  std::lock_guard lock(mutex_);
  records_[label] = record;
}

void WindowStateStore::revert(const std::string& label) {
  std::lock_guard lock(mutex_);
  // A label the file lacked is removed, so save does not write it.
  if (auto it = loaded_.find(label); it != loaded_.end())
    records_[label] = it->second;
  else
    records_.erase(label);
}

}  // namespace quillon::shell
