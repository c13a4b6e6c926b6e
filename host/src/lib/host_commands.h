#pragma once
// The host's own page commands and its window-event listener.

#include "shell/app.h"

#include <optional>
#include <string_view>

namespace quillon_lib {

enum class OwnCommand { ShowMainWindow, StopBackend };

// Exact names only: "Show_main_window" or "xstop_backend" are other commands.
std::optional<OwnCommand> own_command(std::string_view name);

// The command handler: takes the two own commands, leaves the rest to the
// shell, which rejects them as not found. show_main_window waits until the
// service this host started says it listens, and never shows main when
// that service ended first; once stop_backend stopped it, the call answers
// null and shows nothing.
bool handle_invoke(quillon::shell::AppHandle& app, const quillon::shell::Invocation& call,
                   const quillon::shell::Responder& responder);

// Closes splash, shows and focuses main (errors ignored), answers null.
void show_main_window(const quillon::shell::AppHandle& app, const quillon::shell::Responder& responder);

// Stops the back-end service when the window labelled "main" is destroyed.
void on_main_window_event(quillon::shell::AppHandle& app, const std::string& label, quillon::shell::WindowEvent event);

}  // namespace quillon_lib
