#pragma once
// The plugins the application registers. Their commands are granted by the
// application's capability; a plugin that does not implement a granted
// command yet answers it with a clear error.

#include "shell/plugin.h"

#include <cstdint>
#include <string>

namespace quillon::shell::plugins {

// Which properties the window-state plugin keeps, as a bit set.
enum StateFlags : std::uint32_t {
  kSize = 1,
  kPosition = 2,
  kMaximized = 4,
  kVisible = 8,
  kDecorations = 16,
  kFullscreen = 32,
};

struct WindowStateOptions {
  std::string filename = ".window-state.json";
  std::uint32_t state_flags = kSize | kPosition | kMaximized | kVisible | kDecorations | kFullscreen;
};

Plugin window_state(WindowStateOptions options);
Plugin shell();  // opening links and running programs
Plugin dialog();
Plugin fs();

}  // namespace quillon::shell::plugins
