// The file-system plugin: whole-file writes within the write scope, off the
// main thread. Reads, listings and removals are not granted and not built.

#include "shell/atomic_file.h"
#include "shell/base64.h"
#include "shell/gtk/app_impl.h"
#include "shell/plugins.h"

namespace quillon::shell::plugins {
namespace {

using nlohmann::json;

// The bytes of `data`: Base64 text, or a list of byte values.
std::expected<std::string, std::string> bytes_of(const json& data) {
  // A string is taken as Base64; text that fails to decode is rejected.
  if (data.is_string()) {
    auto bytes = base64_decode(data.get_ref<const std::string&>());
    if (!bytes) return std::unexpected("data is not Base64");
    return *bytes;
  }
  if (data.is_array()) {
    std::string bytes;
    bytes.reserve(data.size());
    for (const auto& b : data) {
      // Negative or fractional numbers fail is_number_unsigned; 256 and up fail the range check.
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
        return std::unexpected("data holds a value that is no byte");
      bytes.push_back(static_cast<char>(b.get<unsigned>()));
    }
    return bytes;
  }
  return std::unexpected("data must be Base64 text or a list of bytes");
}

// Claims every fs command; only write_file and write_text_file do any work, and each rejection
// still returns true.
bool fs_command(AppImpl& app, const Invocation& call, const Responder& r, const AppHandle& handle) {
  const bool text = call.command == "write_text_file";
  if (!text && call.command != "write_file") {
    if (call.command == "open" || call.command == "write")
      r.reject("fs." + call.command + " is not available in this host: files are written whole with write_file");
    else
      r.reject("fs." + call.command + " is not available in this host");
    return true;
  }
  auto path = call.args.find("path");
  auto data = call.args.find("data");
  if (path == call.args.end() || !path->is_string()) {
    r.reject("path must be a text");
    return true;
  }
  // write_text_file requires string data; write_file accepts any present value here and leaves its
  // shape to bytes_of on the worker.
  if (data == call.args.end() || (text && !data->is_string())) {
    r.reject(text ? "data must be the text to write" : "data is missing");
    return true;
  }
  // Decoding and writing a large body would hold up the window.
  handle.spawn([scope = app.write_scope.get(), text, path = path->get<std::string>(), payload = *data, r] {
    // The lambda copies the path, payload and responder, so nothing refers to the invocation after
    // fs_command returns; the scope maps the path to an allowed target or rejects it before any
    // bytes are decoded.
    auto target = scope->resolve(path);
    if (!target) return r.reject(target.error());
    auto bytes = text ? std::expected<std::string, std::string>(payload.get<std::string>()) : bytes_of(payload);
    if (!bytes) return r.reject(bytes.error());
    if (auto written = write_file_atomic(*target, *bytes); !written) return r.reject(written.error());
    r.resolve(nullptr);
  });
  return true;
}

}  // namespace

// The worker handle is fetched anew for each call.
Plugin fs() {
  Plugin plugin{"fs", {}, {}, {}};
  plugin.attach = [](AppImpl& app) {
    AppImpl* a = &app;
    app.router.add_group(
        "fs", [a](const Invocation& call, const Responder& r) { return fs_command(*a, call, r, a->handle()); });
  };
  return plugin;
}

}  // namespace quillon::shell::plugins
