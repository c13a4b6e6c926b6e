#pragma once
// One page command as the shell hands it to a handler, and the responder
// that settles the page's promise.

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace quillon::shell {

struct Invocation {
  std::string window_label;  // the calling window
  std::string name;          // as sent: "show_main_window", "plugin:window|minimize"
  std::string group;         // plugin commands only: "window"
  std::string command;       // plugin commands only: "minimize"
  nlohmann::json args = nlohmann::json::object();
};

// Settles one call exactly once, from any thread. A responder dropped
// without an answer rejects the call, so every call settles.
class Responder {
 public:
  // Receives the reply envelope (see bridge_protocol.h); called once.
  using Deliver = std::function<void(std::string envelope)>;

  explicit Responder(Deliver deliver);

  void resolve(const nlohmann::json& value) const;
  void reject(const std::string& message) const;
  bool settled() const { return state_->done.load(); }

 private:
  struct State {
    Deliver deliver;
    std::atomic<bool> done{false};
    ~State();
  };
  void settle(std::string envelope) const;
  std::shared_ptr<State> state_;
};

}  // namespace quillon::shell
