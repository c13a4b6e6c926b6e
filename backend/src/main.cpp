// Quillon.Api.exe: the workspace service on localhost. Started with no
// arguments by the desktop host; flags exist for tests and side-by-side copies.
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <boost/asio/signal_set.hpp>

#include "api/handlers.hpp"
#include "api/log.hpp"
#include "api/proxy.hpp"
#include "api/send_lanes.hpp"
#include "api/transfers.hpp"
#include "net/server.hpp"
#include "store/data_dir.hpp"
#include "store/sqlite_memory.hpp"
#include "store/store.hpp"

namespace {

constexpr std::uint16_t kDefaultPort = 5555;
constexpr std::size_t kReadThreads = 4;
constexpr std::size_t kWriteThreads = 8;

constexpr const char* kUsage =
    "Usage: Quillon.Api.exe [--port N] [--data-dir DIR]\n"
    "\n"
    "Serves the Quillon workspace on http://localhost:N (loopback only).\n"
    "\n"
    "  --port N        listen on port N (default 5555)\n"
    "  --data-dir DIR  keep the database in DIR (default $XDG_DATA_HOME/com.brenvik.quillon,\n"
    "                  or ~/.local/share/com.brenvik.quillon)\n"
    "  --help          show this text\n"
    "\n"
    "Environment:\n"
    "  QUILLON_HISTORY_MAX_ENTRIES  history entries kept, the oldest removed first (default 10000; 0: no cap)\n"
    "  QUILLON_HISTORY_MAX_BYTES    bytes of history kept, counting URLs, headers and bodies\n"
    "                               (default 268435456, 256 MiB; 0: no cap)\n";

struct Options {
  std::uint16_t port = kDefaultPort;
  std::string data_dir;
  bool help = false;
};

// A failed start ends with one clear line and a non-zero status.
[[noreturn]] void fail(const std::string& line, int status = 1) {
  std::cerr << "Quillon.Api: " << line << '\n';
  std::exit(status);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    auto next_value = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) fail(arg + " needs a value (see --help)", 2);
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--port") {
      std::string text = next_value();
      char* end = nullptr;
      long port = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || port < 1 || port > 65535) fail("--port needs a number from 1 to 65535", 2);
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--data-dir") {
      options.data_dir = next_value();
      if (options.data_dir.empty()) fail("--data-dir needs a folder", 2);
    } else {
      fail("unknown argument " + arg + " (see --help)", 2);
    }
  }
  return options;
}

// A whole number of 0 or more from the environment, or the default when unset.
std::uint64_t count_from_env(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end) fail(std::string(name) + " must be a whole number of 0 or more", 2);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillon;
  Options options = parse_options(argc, argv);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  // Buffers of up to tens of megabytes (request bodies, answers and listings
  // being built) come and go with every call, and memory new to the process
  // costs a page fault for each of its pages: freed blocks under 32 MiB are
  // kept for the next call, and up to 8 MiB of free memory stays at each
  // heap's top. Larger blocks go back as soon as they are freed.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
  store::use_sqlite_memory();
  // Whatever the service creates is the user's alone.
  ::umask(077);
  std::signal(SIGPIPE, SIG_IGN);

  std::filesystem::path dir = options.data_dir;
  if (dir.empty()) {
    auto found = store::default_data_dir();
    if (!found) fail(found.error());
    dir = *found;
  }
  if (auto ready = store::prepare_data_dir(dir); !ready) fail(ready.error());
  if (auto held = store::lock_data_dir(dir); !held) fail(held.error());

  const std::size_t workers = std::max(4u, std::thread::hardware_concurrency());
  store::StoreOptions store_options;
  store_options.max_connections = workers;
  store_options.listing_forms = api::listing_forms();
  store_options.history_bounds.max_entries =
      static_cast<std::size_t>(count_from_env("QUILLON_HISTORY_MAX_ENTRIES", store_options.history_bounds.max_entries));
  store_options.history_bounds.max_bytes =
      count_from_env("QUILLON_HISTORY_MAX_BYTES", store_options.history_bounds.max_bytes);
  store_options.report_history_failure = [](const std::string& line) { api::log_line(line); };
  auto opened = store::Store::open(dir / store::kDatabaseFile, store_options);
  if (!opened) fail(opened.error().message);
  store::Store& workspace = **opened;

  // Declared before the server, so outgoing calls still running at the end
  // are cancelled and finished before the server goes.
  quillon::outgoing::AnswerBudget answers(api::kAnswerBudgetBytes);
  api::Transfers transfers;
  api::Router router = api::make_router(workspace, &answers);
  quillon::outgoing::SendOptions send_options;
  send_options.answer_budget = &answers;
  api::add_proxy_routes(router, workspace, transfers, send_options);
  // Streamed answers wait on their client's pace: they run here, not on an I/O thread.
  boost::asio::thread_pool blocking(workers);
  // Workspace reads run side by side on the store's mirror and connections;
  // writes wait on their group's commit, so enough of them to share one.
  boost::asio::thread_pool reads(kReadThreads);
  boost::asio::thread_pool writes(kWriteThreads);
  const api::Router::Workers on{reads, writes, blocking};
  net::Limits limits;
  limits.larger_bodies = api::proxy_body_allowances();
  net::Server server(limits, [&](std::shared_ptr<net::Exchange> exchange) { router.dispatch(exchange, on); });
  if (auto listening = server.listen(options.port); !listening) fail(listening.error());
  // Every thread's lane from the start, neighbours, so a download can take its
  // body in beside the thread that writes it to its client.
  api::SendLanes* first_lane = nullptr;
  server.on_each_context([&first_lane](boost::asio::io_context& context) {
    auto& lane = api::SendLanes::of(context);
    if (first_lane)
      lane.join(*first_lane);
    else
      first_lane = &lane;
  });

  boost::asio::signal_set signals(server.context(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) server.stop();
  });

  api::log_line("listening on http://localhost:" + std::to_string(server.port()) + ", data in " + dir.string());
  // Routes answer on these threads, each with connections of its own; one
  // busy with a long answer leaves the others serving. Two cap sends from many
  // clients at once near what two cores do; half the cores, up to four, leave
  // the rest to the page and the targets on the same machine.
  server.run(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4));
  // Transfers still running hold connections of the server: let them finish first.
  transfers.stop();
  blocking.join();
  reads.join();
  writes.join();
  return 0;
}
