#pragma once
// The window shell as the application sees it: a builder that collects
// plugins, managed state and handlers, and an application that creates the
// configured windows and runs the event loop. No GTK or WebKit types here.

#include "config/app_config.h"
#include "shell/command.h"
#include "shell/plugin.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace quillon::shell {

class AppImpl;

enum class WindowEvent { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused };

// A window addressed by its label. The operations run on the main thread
// (handed over when called from elsewhere, in call order); a window that
// does not exist (any more) is skipped.
class WindowHandle {
 public:
  const std::string& label() const { return label_; }
  void show() const;
  void close() const;
  void focus() const;

 private:
  friend class AppHandle;
  WindowHandle(AppImpl* app, std::string label) : app_(app), label_(std::move(label)) {}
  AppImpl* app_;
  std::string label_;
};

class AppHandle {
 public:
  // The managed value of type T; looking up a type that was never managed
  // ends the process.
  template <class T>
  T& state() const {
    return *static_cast<T*>(state_of(typeid(T)));
  }
  WindowHandle window(std::string label) const { return WindowHandle(impl_, std::move(label)); }
  // The folder that holds the running executable.
  std::expected<std::filesystem::path, std::string> resource_dir() const;
  // Runs a task on the shell's task runtime, off the main thread.
  void spawn(std::function<void()> task) const;
  // Ends the event loop; run() then returns the code.
  void exit(int code) const;
  // The configuration the application was built from.
  const config::AppContext& context() const;
  // Calls a page's callback (its id from transformCallback) with a message,
  // from any thread; a window that has gone is skipped.
  void send_to_channel(std::string window_label, std::int64_t channel, nlohmann::json message) const;
  // Calls `ready` on the main thread whenever `fd` is readable or hung up,
  // until it returns false; the fd is then closed.
  void watch_fd(int fd, std::function<bool()> ready) const;
  // Delivers an event to every page that listens for it.
  void emit(std::string event, nlohmann::json payload) const;
  // Hides every window for good and shows the text in a message window;
  // ends the loop with `code` once it is dismissed or after `timeout`. The
  // text also goes to standard error.
  void fail_with_message(std::string text, int code, std::chrono::seconds timeout) const;

 private:
  friend class AppImpl;
  explicit AppHandle(AppImpl* impl) : impl_(impl) {}
  void* state_of(const std::type_info& type) const;
  AppImpl* impl_;
};

using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
using WindowEventListener = std::function<void(AppHandle&, const std::string& label, WindowEvent)>;
using InvokeHandler = std::function<bool(AppHandle&, const Invocation&, const Responder&)>;

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Creates the configured windows, calls the set-up hook and runs the event
  // loop on the calling thread until the last window is gone or exit() is
  // called. A window that cannot be created, or a failing set-up hook, ends
  // the process with "Failed to setup app: " and the error.
  int run();
  AppHandle handle();

 private:
  friend class Builder;
  explicit App(std::unique_ptr<AppImpl> impl);
  std::unique_ptr<AppImpl> impl_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  // Plugins initialise in registration order; their page scripts go into
  // every page after the shell's own.
  Builder& plugin(Plugin plugin);

  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    add_state(typeid(T), std::shared_ptr<void>(value, value.get()));
    return *this;
  }

  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventListener listener);
  Builder& invoke_handler(InvokeHandler handler);
  // One running instance per user: a second run raises the first one's
  // window and ends at once.
  Builder& single_instance(bool on);
  // Web inspector and page console on standard output (development only).
  Builder& developer_tools(bool on);

  // Fails when a plugin name is reserved or taken, or the display cannot be
  // opened.
  std::expected<App, std::string> build(config::AppContext context);

 private:
  void add_state(const std::type_info& type, std::shared_ptr<void> value);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// "quillon_lib::BackendProcess" for that type: the readable name of a type.
std::string type_name(const std::type_info& type);

}  // namespace quillon::shell
