#include "lib/host_commands.h"

#include "lib/backend_process.h"

namespace quillon_lib {

std::optional<OwnCommand> own_command(std::string_view name) {
  if (name == "show_main_window") return OwnCommand::ShowMainWindow;
  if (name == "stop_backend") return OwnCommand::StopBackend;
  return std::nullopt;
}

void show_main_window(const quillon::shell::AppHandle& app, const quillon::shell::Responder& responder) {
  // Each operation is handed to the main thread in this order.
  app.window("splash").close();
  auto main = app.window("main");
  main.show();
  main.focus();
  responder.resolve(nullptr);
}

bool handle_invoke(quillon::shell::AppHandle& app, const quillon::shell::Invocation& call,
                   const quillon::shell::Responder& responder) {
  auto command = own_command(call.name);
  if (!command) return false;
  switch (*command) {
    case OwnCommand::ShowMainWindow:
      // The page's own start-up proves nothing: another program on the port
      // answers it too. Main shows only over the service this host started.
      when_backend_serves(
          app.state<BackendProcess>(),
          [app, responder] { app.spawn([app, responder] { show_main_window(app, responder); }); },
          [responder] { responder.resolve(nullptr); });
      return true;
    case OwnCommand::StopBackend:
      kill_backend(app.state<BackendProcess>());
      responder.resolve(nullptr);
      return true;
  }
  return false;
}

void on_main_window_event(quillon::shell::AppHandle& app, const std::string& label, quillon::shell::WindowEvent event) {
  if (event == quillon::shell::WindowEvent::Destroyed && label == "main") kill_backend(app.state<BackendProcess>());
}

}  // namespace quillon_lib
