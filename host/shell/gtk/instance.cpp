// One instance per user: the first run holds a lock in the application's
// config folder and listens on a socket beside it; a later run finds the
// lock taken, asks the first to raise its window, and ends.

#include "shell/gtk/app_impl.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace quillon::shell {
namespace {

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) return std::nullopt;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

void raise_windows(AppImpl& app) {
  Window* w = app.find("main");
  if (!w || !gtk_widget_get_visible(GTK_WIDGET(w->gtk))) w = app.find("splash");
  if (w) present_now(w->gtk);
}

gboolean on_knock(gint fd, GIOCondition, gpointer data) {
  const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer >= 0) ::close(peer);  // the knock itself is the message
  raise_windows(*static_cast<AppImpl*>(data));
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool claim_instance(AppImpl& app) {
  const auto folder = std::filesystem::path(g_get_user_config_dir()) / app.context.config.identifier;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return true;  // cannot tell: run rather than refuse
  const auto address = socket_address(folder / "instance.sock");

  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    if (address) {
      const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (s >= 0) {
        (void)::connect(s, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        ::close(s);
      }
    }
    return false;
  }
  // Held (open) for the rest of the process; the system drops it at exit.
  if (!address) return true;
  ::unlink(address->sun_path);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return true;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(s, 4) != 0) {
    ::close(s);
    return true;
  }
  g_unix_fd_add(s, G_IO_IN, on_knock, &app);
  return true;
}

}  // namespace quillon::shell
