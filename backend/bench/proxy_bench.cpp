// Figures of the proxy routes through the real service, against loopback peers:
//   - a 1 KB GET through POST /api/proxy/send against the same GET made
//     directly with libcurl (reusing its connection, and with a fresh handle),
//     measured in one run: the median time one after another, requests a
//     second with 8 clients, and the service's CPU time and context switches
//     per send against libcurl's own;
//   - the service's peak memory (VmHWM of its process) while it streams a
//     1 GiB body through POST /api/proxy/download;
//   - its peak memory for 8 sends at once of a 1 GiB gzip bomb;
//   - a 1 MiB POST through the service against the same POST by a reused
//     libcurl handle, both to a sink in this process;
//   - a 50 MiB answer through the service against libcurl to nowhere, with
//     the service's peak memory;
//   - beside each of the proxy figures, the same sends through a minimal
//     two-hop proxy (proxy_yardstick.cpp), driven by the same client: the CPU
//     of a 1 KB GET, 8 clients' throughput, the 1 MiB POST, the 50 MiB answer;
//   - the service's peak memory for 64 sends at once of 10 MB answers that are
//     no text, against what the answers' budget allows on top of its idle size;
//   - a 50 MiB answer that is no text, kept whole: its send against 50 MiB of
//     text (time, peak memory), the history files it leaves against the body,
//     and reading it back from the history (alone, six at once, in the list)
//     against a download of the same body (time, peak memory).
// Prints figures and asserts nothing.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "figure.hpp"
#include "support/proxy_peers.hpp"

namespace {

using namespace quillon::testing;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 400;
constexpr std::uint64_t kDownloadBytes = 1ull << 30;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A direct libcurl call: on `kept`, reusing its connection, else a fresh handle
// as the service's own sends used to; a body makes it a POST.
double direct_call(const std::string& url, CURL* kept = nullptr, const std::string* body = nullptr) {
  const auto start = Clock::now();
  CURL* h = kept ? kept : curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(h);
  if (!kept) curl_easy_cleanup(h);
  if (rc != CURLE_OK) std::fprintf(stderr, "direct call failed: %s\n", curl_easy_strerror(rc));
  return ms_since(start);
}

double proxied_get(HttpClient& client, const std::string& body) {
  const auto start = Clock::now();
  auto result = client.post("/api/proxy/send", body);
  const double ms = ms_since(start);
  if (result.status != 200 || result.json().value("sizeBytes", 0) != 1024) {
    std::fprintf(stderr, "proxied GET failed: %u %s\n", result.status, result.body.substr(0, 200).c_str());
  }
  return ms;
}

// Requests a second over `clients` threads, each making `each` calls of `call`.
template <class MakeCall>
double throughput(int clients, int each, MakeCall make_call) {
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      auto call = make_call();
      for (int i = 0; i < each; ++i) call();
    });
  }
  for (auto& t : threads) t.join();
  return clients * each / (ms_since(start) / 1000);
}

// The minimal proxy the figures are read against, in a process of its own as
// the service runs: same client, same peers, its CPU read the same way.
class Yardstick {
 public:
  Yardstick() : port_(free_port()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the yardstick");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    const std::string port = std::to_string(port_);
    char* argv[] = {const_cast<char*>(QUILLON_PROXY_YARDSTICK), const_cast<char*>(port.c_str()), nullptr};
    const int failed = posix_spawn(&pid_, QUILLON_PROXY_YARDSTICK, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    stdin_ = fds[1];
    if (failed != 0) throw std::runtime_error("the yardstick does not start");
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      const int fd = loopback_socket(port_);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      if (Clock::now() > deadline) throw std::runtime_error("the yardstick does not listen");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    client = std::make_unique<HttpClient>(port_);
  }
  ~Yardstick() {
    client.reset();
    ::close(stdin_);  // it ends when its input closes
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Yardstick(const Yardstick&) = delete;
  Yardstick& operator=(const Yardstick&) = delete;
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  std::unique_ptr<HttpClient> client;

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

// A loopback target that reads each request's body whole and answers "ok": a
// thread per connection, so the POST figures measure the senders.
class SinkPeer {
 public:
  SinkPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0) {
      throw std::runtime_error("the sink cannot listen");
    }
    socklen_t length = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(serve, fd).detach();
      }
    });
  }
  ~SinkPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
  }
  SinkPeer(const SinkPeer&) = delete;
  SinkPeer& operator=(const SinkPeer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }

 private:
  static void serve(int fd) {
    static constexpr std::string_view kReply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
    std::string buffer;
    std::vector<char> chunk(1 << 16);
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) return (void)::close(fd);
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
      }
      std::size_t length = 0;
      for (std::size_t at = 0; (at = buffer.find("\r\n", at)) != std::string::npos && at < end; at += 2) {
        if (strncasecmp(buffer.c_str() + at + 2, "content-length:", 15) == 0) {
          length = std::strtoull(buffer.c_str() + at + 17, nullptr, 10);
        }
      }
      const bool expects = buffer.substr(0, end).find("100-continue") != std::string::npos;
      if (expects) ::send(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
      std::size_t have = buffer.size() - end - 4;
      while (have < length) {
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) return (void)::close(fd);
        have += static_cast<std::size_t>(n);
      }
      buffer.erase(0, std::min(buffer.size(), end + 4 + length));
      if (have > length) buffer.clear();  // nothing is pipelined here
      if (::send(fd, kReply.data(), kReply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kReply.size())) {
        return (void)::close(fd);
      }
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
};

long peak_kb(const ProxyService& service) { return process_status_kb(service.service.process->pid(), "VmHWM:"); }

// CPU time (ns) and context switches of every thread of a process so far.
struct CpuUse {
  double ns = 0;
  double switches = 0;
};
CpuUse process_cpu(pid_t pid) {
  CpuUse use;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double on_cpu = 0;
    if (schedstat >> on_cpu) use.ns += on_cpu;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
        use.switches += std::stod(line.substr(line.find(':') + 1));
      }
    }
  }
  return use;
}
CpuUse thread_cpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec),
          static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
}

// The service's CPU and context switches per proxied 1 KB GET, against this
// thread's own for the same GET made directly with libcurl on a kept connection.
void send_cpu(ProxyService& service, Yardstick& yardstick, const std::string& body, const std::string& url,
              CURL* kept) {
  constexpr int kCpuRounds = 2000;
  constexpr int kBlocks = 4;  // alternated, so drift hits both alike
  const pid_t pid = service.service.process->pid();
  CpuUse before = process_cpu(pid);
  CpuUse after = before;
  double yardstick_ns = 0;
  double yardstick_switches = 0;
  for (int block = 0; block < kBlocks; ++block) {
    const CpuUse from = process_cpu(pid);
    for (int i = 0; i < kCpuRounds / kBlocks; ++i) proxied_get(*service.client, body);
    const CpuUse to = process_cpu(pid);
    after.ns += to.ns - from.ns;
    after.switches += to.switches - from.switches;
    const CpuUse yard_from = process_cpu(yardstick.pid());
    for (int i = 0; i < kCpuRounds / kBlocks; ++i) proxied_get(*yardstick.client, body);
    const CpuUse yard_to = process_cpu(yardstick.pid());
    yardstick_ns += yard_to.ns - yard_from.ns;
    yardstick_switches += yard_to.switches - yard_from.switches;
  }
  const CpuUse direct_before = thread_cpu();
  for (int i = 0; i < kCpuRounds; ++i) direct_call(url, kept);
  const CpuUse direct_after = thread_cpu();
  const double us = (after.ns - before.ns) / kCpuRounds / 1000;
  const double switches = (after.switches - before.switches) / kCpuRounds;
  const double direct_us = (direct_after.ns - direct_before.ns) / kCpuRounds / 1000;
  const double direct_switches = (direct_after.switches - direct_before.switches) / kCpuRounds;
  std::printf("1 KB GET, CPU per send over %d sends (every thread of the service)\n", kCpuRounds);
  std::printf("  service:                       %.0f us, %.1f context switches (target at most 250 us, 3)\n", us,
              switches);
  std::printf("  libcurl in this thread:        %.0f us, %.1f context switches\n", direct_us, direct_switches);
  const double yardstick_us = yardstick_ns / kCpuRounds / 1000;
  std::printf("  the minimal proxy:             %.0f us, %.1f context switches   ratio %.2f (target at most 1.3)\n",
              yardstick_us, yardstick_switches / kCpuRounds, us / yardstick_us);
  quillon::bench::print_figure("1 KB GET: service CPU per proxied send vs the minimal proxy's", us, yardstick_us, "us");
  quillon::bench::print_figure("1 KB GET: service CPU per proxied send vs libcurl's own", us, direct_us, "us");
  quillon::bench::print_figure("1 KB GET: service context switches per proxied send vs libcurl's own", switches,
                               direct_switches, "switches");
}

// Mean time per GET of `count` in a row by the curl program from one config
// file (`curl -K`): one process, one connection kept. 0 when curl is missing.
double curl_program_ms(const std::string& url, int count) {
  const auto config = std::filesystem::temp_directory_path() / ("quillon-bench-curl-" + std::to_string(getpid()));
  {
    std::ofstream out(config);
    for (int i = 0; i < count; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  const std::string command = "curl -s -K '" + config.string() + "'";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double ms = ms_since(start);
  std::filesystem::remove(config);
  return status == 0 ? ms / count : 0;
}

void send_ratio() {
  ProxyService service;
  KeepAlivePeer target;
  const std::string url = target.url();
  quillon::outgoing::Json request = send_request("GET", url);
  request["headers"] = {{"User-Agent", "quillon/1.0.0"}, {"Accept", "*/*"}};
  request["requestId"] = "bench";
  const std::string body = request.dump();

  Yardstick yardstick;
  CURL* kept = curl_easy_init();
  for (int i = 0; i < 50; ++i) {  // warm up every path
    direct_call(url, kept);
    direct_call(url, nullptr);
    proxied_get(*service.client, body);
    proxied_get(*yardstick.client, body);
  }
  std::vector<double> reused, fresh, proxied;
  for (int i = 0; i < kRounds; ++i) {  // interleaved, so drift hits all alike
    reused.push_back(direct_call(url, kept));
    fresh.push_back(direct_call(url, nullptr));
    proxied.push_back(proxied_get(*service.client, body));
  }
  send_cpu(service, yardstick, body, url, kept);
  curl_easy_cleanup(kept);
  // The service's own round trip, for reading the ratio: what any call costs.
  std::vector<double> trivial;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    service.client->get("/api/settings/global-variables");
    trivial.push_back(ms_since(start));
  }
  // Against the curl program as a user runs it: means of a run in a row each.
  constexpr int kInARow = 2000;
  const double by_curl = curl_program_ms(url, kInARow);
  const auto row_start = Clock::now();
  for (int i = 0; i < kInARow; ++i) proxied_get(*service.client, body);
  const double proxied_in_a_row = ms_since(row_start) / kInARow;
  const double r = median(reused), f = median(fresh), p = median(proxied);
  std::printf("1 KB GET on loopback, sequential, median of %d (history filed for each send)\n", kRounds);
  std::printf("  via /api/proxy/send:                  %.3f ms\n", p);
  std::printf("  reference, libcurl reusing connection: %.3f ms   ratio %.2f (target at most 2)\n", r, p / r);
  std::printf("  reference, libcurl fresh handle:       %.3f ms   ratio %.2f\n", f, p / f);
  std::printf("  a trivial call to the service:         %.3f ms (GET /api/settings/global-variables)\n",
              median(trivial));
  quillon::bench::print_figure("1 KB GET through /api/proxy/send vs libcurl reusing its connection (median)", p, r,
                               "ms");
  std::printf("  %d in a row via /api/proxy/send:   %.3f ms each; by curl -K: %.3f ms each\n", kInARow,
              proxied_in_a_row, by_curl);
  if (by_curl > 0) {
    quillon::bench::print_figure("1 KB GET through /api/proxy/send vs curl -K reusing its connection (mean)",
                                 proxied_in_a_row, by_curl, "ms");
  }

  constexpr int kClients = 8;
  constexpr int kEach = 2500;
  const double via = throughput(kClients, kEach, [&] {
    return [client = std::make_shared<HttpClient>(service.port()), &body] { proxied_get(*client, body); };
  });
  const double direct_reused = throughput(kClients, kEach, [&] {
    std::shared_ptr<CURL> h(curl_easy_init(), curl_easy_cleanup);
    return [h, &url] { direct_call(url, h.get()); };
  });
  const double direct_fresh = throughput(kClients, kEach, [&] { return [&url] { direct_call(url, nullptr); }; });
  const double via_yardstick = throughput(kClients, kEach, [&] {
    return [client = std::make_shared<HttpClient>(yardstick.port()), &body] { proxied_get(*client, body); };
  });
  std::printf("1 KB GET on loopback, %d clients, %d requests each\n", kClients, kEach);
  std::printf("  via the minimal proxy:                 %.0f req/s; the service at %.0f %%  (target at least 80 %%)\n",
              via_yardstick, 100 * via / via_yardstick);
  quillon::bench::print_figure("1 KB GET, 8 clients: /api/proxy/send vs the minimal proxy", via, via_yardstick,
                               "req/s");
  std::printf("  via /api/proxy/send:                   %.0f req/s (target at least 15000)\n", via);
  std::printf("  reference, libcurl reusing connection: %.0f req/s   ratio %.2f\n", direct_reused, via / direct_reused);
  std::printf("  reference, libcurl fresh handle:       %.0f req/s   ratio %.2f\n", direct_fresh, via / direct_fresh);
  quillon::bench::print_figure("1 KB GET, 8 clients: /api/proxy/send vs libcurl reusing connections", via,
                               direct_reused, "req/s");
}

void download_memory() {
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"stream", std::to_string(kDownloadBytes)});
  quillon::outgoing::Json request = download_request("GET", target.base() + "/big.bin");
  request["timeoutMs"] = 0;
  const pid_t pid = service.service.process->pid();
  const long before = process_status_kb(pid, "VmHWM:");

  RawConnection front(service.port());
  const auto start = Clock::now();
  front.write(post_bytes(service.port(), "/api/proxy/download", request.dump(), "Connection: close\r\n"));
  std::string tail;
  const std::uint64_t received = front.discard_to_end(tail);
  const double seconds = ms_since(start) / 1000;
  const long peak = process_status_kb(pid, "VmHWM:");
  const bool complete = tail.ends_with("\r\n0\r\n\r\n") && received > kDownloadBytes;
  std::printf("1 GiB download through /api/proxy/download\n");
  std::printf("  bytes on the wire:             %llu (%s)\n", static_cast<unsigned long long>(received),
              complete ? "complete" : "INCOMPLETE");
  std::printf("  time:                          %.2f s (%.0f MiB/s)\n", seconds, received / seconds / (1 << 20));
  std::printf("  service peak memory (VmHWM):   %.1f MiB (%.1f MiB before; target under 64 MiB)\n", peak / 1024.0,
              before / 1024.0);
  quillon::bench::print_figure("1 GiB download through the service: time", seconds, std::nan(""), "s");
  quillon::bench::print_figure("1 GiB download: service peak memory vs before", peak / 1024.0, before / 1024.0, "MiB");
}

void bomb_memory(int max_response_mb) {
  constexpr int kSends = 8;
  constexpr long kTargetKb = 256 * 1024;
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"bomb", std::to_string(1ull << 30)});
  quillon::outgoing::Json request = send_request("GET", target.base() + "/bomb");
  request["maxResponseSizeMb"] = max_response_mb;
  const std::string body = request.dump();
  const long before = peak_kb(service);
  std::vector<unsigned> statuses(kSends);
  std::vector<std::size_t> sizes(kSends);
  std::vector<std::thread> sends;
  for (int i = 0; i < kSends; ++i) {
    sends.emplace_back([&, i] {
      HttpClient client(service.port());
      auto answer = client.post("/api/proxy/send", body);
      statuses[i] = answer.status;
      sizes[i] = answer.body.size();
    });
  }
  for (auto& t : sends) t.join();
  const long peak = peak_kb(service);
  std::printf("%d sends at once of a 1 GiB gzip bomb (maxResponseSizeMb %d, maxDisplaySizeMb 30)\n", kSends,
              max_response_mb);
  std::printf("  answers (status, bytes):      ");
  for (int i = 0; i < kSends; ++i) std::printf(" %u/%zu", statuses[i], sizes[i]);
  std::printf("\n  service peak memory (VmHWM):   %.1f MiB (%.1f MiB idle; target under 256 MiB)\n", peak / 1024.0,
              before / 1024.0);
  std::printf("  ratio peak/target:             %.2f\n", static_cast<double>(peak) / kTargetKb);
}

void post_ratio() {
  constexpr int kPostRounds = 60;
  ProxyService service;
  Yardstick yardstick;
  SinkPeer target;
  const std::string url = target.url();
  const std::string payload(1 << 20, 'x');
  quillon::outgoing::Json request = send_request("POST", url);
  request["bodyType"] = "raw-text";
  request["body"] = payload;
  request["headers"] = {{"Content-Type", "text/plain"}};
  const std::string body = request.dump();
  const auto proxied_post = [&](HttpClient& client) {
    const auto start = Clock::now();
    auto answer = client.post("/api/proxy/send", body);
    const double ms = ms_since(start);
    if (answer.status != 200 || answer.json().value("body", "") != "ok") {
      std::fprintf(stderr, "proxied POST failed: %u %s\n", answer.status, answer.body.substr(0, 200).c_str());
    }
    return ms;
  };
  CURL* kept = curl_easy_init();
  for (int i = 0; i < 5; ++i) {
    direct_call(url, kept, &payload);
    proxied_post(*service.client);
    proxied_post(*yardstick.client);
  }
  std::vector<double> direct, proxied, minimal;
  for (int i = 0; i < kPostRounds; ++i) {  // interleaved, so drift hits all alike
    direct.push_back(direct_call(url, kept, &payload));
    proxied.push_back(proxied_post(*service.client));
    minimal.push_back(proxied_post(*yardstick.client));
  }
  curl_easy_cleanup(kept);
  const double d = median(direct), p = median(proxied), m = median(minimal);
  std::printf("1 MiB POST, %d rounds on loopback to a sink (history filed for each)\n", kPostRounds);
  std::printf("  libcurl reusing its handle:    %.3f ms\n", d);
  std::printf("  via the minimal proxy:         %.3f ms\n", m);
  std::printf("  via /api/proxy/send median:    %.3f ms\n", p);
  std::printf("  ratio service/minimal proxy:   %.2f (target at most 1.5)\n", p / m);
  std::printf("  ratio service/direct:          %.2f\n", p / d);
  quillon::bench::print_figure("1 MiB POST through /api/proxy/send vs the minimal proxy (median)", p, m, "ms");
  quillon::bench::print_figure("1 MiB POST through /api/proxy/send vs a reused libcurl handle (median)", p, d, "ms");
}

void large_answer() {
  constexpr std::uint64_t kBytes = 50ull << 20;
  constexpr int kLargeRounds = 7;
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"text", std::to_string(kBytes)});
  const std::string url = target.base() + "/big.txt";
  const std::string body = send_request("GET", url).dump();
  Yardstick yardstick;
  const long before = peak_kb(service);
  std::vector<double> direct, proxied, minimal;
  std::uint64_t received = 0;
  std::uint64_t received_minimal = 0;
  // One whole answer read to its end, on a fresh connection as the page makes.
  const auto through = [&](std::uint16_t port, std::uint64_t& bytes) {
    RawConnection front(port);
    const auto start = Clock::now();
    front.write(post_bytes(port, "/api/proxy/send", body, "Connection: close\r\n"));
    std::string tail;
    bytes = front.discard_to_end(tail);
    return ms_since(start);
  };
  for (int i = 0; i < kLargeRounds; ++i) {
    direct.push_back(direct_call(url));
    proxied.push_back(through(service.port(), received));
    minimal.push_back(through(yardstick.port(), received_minimal));
  }
  const long peak = peak_kb(service);
  const double d = median(direct), p = median(proxied), m = median(minimal);
  std::printf("50 MiB answer, %d rounds on loopback (%llu bytes on the wire through the service)\n", kLargeRounds,
              static_cast<unsigned long long>(received));
  std::printf("  libcurl to nowhere median:     %.1f ms\n", d);
  std::printf("  via /api/proxy/send median:    %.1f ms\n", p);
  std::printf("  ratio service/direct:          %.2f (target at most 5)\n", p / d);
  std::printf("  via the minimal proxy median:  %.1f ms (%llu bytes)   ratio %.2f (target at most 1.5)\n", m,
              static_cast<unsigned long long>(received_minimal), p / m);
  quillon::bench::print_figure("50 MiB answer through /api/proxy/send vs the minimal proxy (median)", p, m, "ms");
  std::printf("  service peak memory (VmHWM):   %.1f MiB (%.1f MiB idle), %.2f of the body (target under 3)\n",
              peak / 1024.0, before / 1024.0, peak * 1024.0 / kBytes);
  quillon::bench::print_figure("50 MiB answer through /api/proxy/send vs libcurl to nowhere (median)", p, d, "ms");
  quillon::bench::print_figure("50 MiB answer: service peak memory vs the body", peak / 1024.0,
                               static_cast<double>(kBytes) / (1 << 20), "MiB");
}

// 64 sends at once, each of a 10 MB answer that is no text (its JSON carries
// the body as text and as Base64): the service's peak memory against 1.5 times
// the answers' shared budget on top of what it holds idle.
void binary_answers() {
  constexpr int kSends = 64;
  constexpr std::uint64_t kBytes = 10ull << 20;
  constexpr double kBudgetMib = 128;
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"binary", std::to_string(kBytes)});
  const std::string body = send_request("GET", target.base() + "/noise.bin").dump();
  const pid_t pid = service.service.process->pid();
  const long idle = process_status_kb(pid, "VmRSS:");
  std::vector<std::string> statuses(kSends);
  std::vector<std::uint64_t> sizes(kSends);
  std::latch ready(kSends);
  std::vector<std::thread> sends;
  for (int i = 0; i < kSends; ++i) {
    sends.emplace_back([&, i] {
      RawConnection front(service.port());
      ready.arrive_and_wait();
      front.write(post_bytes(service.port(), "/api/proxy/send", body, "Connection: close\r\n"));
      front.read_until([](const std::string& got) { return got.find("\r\n") != std::string::npos; },
                       std::chrono::seconds(60));
      if (front.received().size() >= 12) statuses[i] = front.received().substr(9, 3);
      std::string tail;
      sizes[i] = front.discard_to_end(tail);
    });
  }
  for (auto& t : sends) t.join();
  const long peak = process_status_kb(pid, "VmHWM:");
  int answered = 0;
  int refused = 0;
  std::uint64_t largest = 0;
  for (int i = 0; i < kSends; ++i) {
    if (statuses[i] == "200") ++answered;
    if (statuses[i] == "503") ++refused;
    largest = std::max(largest, sizes[i]);
  }
  const double reference = 1.5 * kBudgetMib + idle / 1024.0;
  std::printf("%d sends at once of a 10 MB answer that is no text (budget %.0f MiB)\n", kSends, kBudgetMib);
  std::printf("  answered 200: %d, refused 503: %d, other: %d; largest answer %.1f MiB\n", answered, refused,
              kSends - answered - refused, largest / 1048576.0);
  std::printf("  service peak memory (VmHWM):   %.1f MiB (%.1f MiB idle; target at most %.1f MiB)\n", peak / 1024.0,
              idle / 1024.0, reference);
  quillon::bench::print_figure("64 sends of 10 MB binary answers: service peak memory vs 1.5 x budget + idle",
                               peak / 1024.0, reference, "MiB");
}

// One answer read to its end on a fresh connection, as the page makes it: the
// milliseconds it took; `bytes` gets its size on the wire.
double read_whole(std::uint16_t port, const std::string& request, std::uint64_t* bytes = nullptr) {
  RawConnection front(port);
  const auto start = Clock::now();
  front.write(request);
  std::string tail;
  const std::uint64_t got = front.discard_to_end(tail);
  if (bytes) *bytes = got;
  return ms_since(start);
}

std::string get_bytes(std::uint16_t port, const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
}

std::uint64_t folder_bytes(const std::filesystem::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(folder, error)) bytes += file.file_size(error);
  return bytes;
}

// Runs `read` `count` times at once against a fresh service on `dir` (or on a
// fresh folder): the slowest one's time and the service's peak memory.
struct Measured {
  double ms = 0;
  double peak_mib = 0;
};
template <class Read>
Measured on_fresh_service(const std::filesystem::path& dir, int count, Read read) {
  RunningService service = start_service(dir);
  std::vector<std::thread> reads;
  std::vector<double> times(static_cast<std::size_t>(count));
  std::latch ready(count);
  for (int i = 0; i < count; ++i) {
    reads.emplace_back([&, i] {
      ready.arrive_and_wait();
      times[static_cast<std::size_t>(i)] = read(service.port);
    });
  }
  for (auto& t : reads) t.join();
  Measured m;
  m.ms = *std::max_element(times.begin(), times.end());
  m.peak_mib = process_status_kb(service.process->pid(), "VmHWM:") / 1024.0;
  // A send's entry is filed moments after its answer: a read waits for it, so
  // it is on disk before the service goes.
  HttpClient(service.port).get("/api/history?limit=1&bodyless=true");
  return m;
}

// A 50 MiB answer that is no text, sent with limits that keep it whole, then
// read back from the history: each against its reference (50 MiB of text sent
// the same way; a download of the same body), each on a service of its own so
// its peak memory is its own.
void history_figures() {
  constexpr std::uint64_t kBytes = 50ull << 20;
  auto binary_peer = peers::start_python_peer("raw_peer.py", {"binary", std::to_string(kBytes)});
  auto text_peer = peers::start_python_peer("raw_peer.py", {"text", std::to_string(kBytes)});
  const auto send_body = [](const std::string& url) {
    quillon::outgoing::Json request = send_request("GET", url);
    request["maxResponseSizeMb"] = 100;
    request["maxDisplaySizeMb"] = 200;
    request["timeoutMs"] = 0;
    request["requestId"] = "bench";
    return request.dump();
  };
  const std::string binary_url = binary_peer.base() + "/noise.bin";
  const auto send_of = [&](const std::string& url) {
    return [body = send_body(url)](std::uint16_t port) {
      return read_whole(port, post_bytes(port, "/api/proxy/send", body, "Connection: close\r\n"));
    };
  };
  TempDir text_dir;
  TempDir binary_dir;
  const Measured text_send = on_fresh_service(text_dir.path(), 1, send_of(text_peer.base() + "/big.txt"));
  const Measured binary_send = on_fresh_service(binary_dir.path(), 1, send_of(binary_url));
  // The entry is written by now: a fresh service on the folder reads it.
  std::string id;
  std::uint64_t on_disk = 0;
  {
    RunningService service = start_service(binary_dir.path());
    HttpClient client(service.port);
    auto listed = client.get("/api/history?limit=1&bodyless=true").json();
    if (!listed.empty()) id = listed[0].value("id", "");
    on_disk = folder_bytes(binary_dir.path() / "history-bodies");
  }
  std::printf("50 MiB answer that is no text, whole (maxResponseSizeMb 100, maxDisplaySizeMb 200)\n");
  std::printf("  send: %.0f ms, peak %.1f MiB; 50 MiB of text: %.0f ms, peak %.1f MiB\n", binary_send.ms,
              binary_send.peak_mib, text_send.ms, text_send.peak_mib);
  std::printf("  history files: %.1f MiB\n", on_disk / 1048576.0);
  quillon::bench::print_figure("50 MiB binary answer through /api/proxy/send vs 50 MiB of text: time", binary_send.ms,
                               text_send.ms, "ms");
  quillon::bench::print_figure("50 MiB binary answer through /api/proxy/send vs 50 MiB of text: service peak memory",
                               binary_send.peak_mib, text_send.peak_mib, "MiB");
  quillon::bench::print_figure("50 MiB binary answer: history files vs the body", on_disk / 1048576.0,
                               static_cast<double>(kBytes) / (1 << 20), "MiB");
  if (id.empty()) {
    std::printf("  the answer was not filed in the history\n");
    return;
  }

  const std::string download = download_request("GET", binary_url).dump();
  const auto download_one = [&](std::uint16_t port) {
    return read_whole(port, post_bytes(port, "/api/proxy/download", download, "Connection: close\r\n"));
  };
  const auto entry_one = [&](std::uint16_t port) { return read_whole(port, get_bytes(port, "/api/history/" + id)); };
  const auto list_one = [&](std::uint16_t port) { return read_whole(port, get_bytes(port, "/api/history")); };
  TempDir download_dir;
  for (int count : {1, 6}) {
    const Measured entry = on_fresh_service(binary_dir.path(), count, entry_one);
    const Measured downloaded = on_fresh_service(download_dir.path(), count, download_one);
    const std::string what = count == 1 ? "GET /api/history/{id} of a 50 MiB binary entry"
                                        : "6 x GET /api/history/{id} at once of a 50 MiB binary entry";
    std::printf("  %s: %.0f ms, peak %.1f MiB; download of the body: %.0f ms, peak %.1f MiB\n", what.c_str(), entry.ms,
                entry.peak_mib, downloaded.ms, downloaded.peak_mib);
    quillon::bench::print_figure(what + " vs its download: time", entry.ms, downloaded.ms, "ms");
    quillon::bench::print_figure(what + " vs its download: service peak memory", entry.peak_mib, downloaded.peak_mib,
                                 "MiB");
  }
  const Measured listed = on_fresh_service(binary_dir.path(), 1, list_one);
  const Measured downloaded = on_fresh_service(download_dir.path(), 1, download_one);
  quillon::bench::print_figure("GET /api/history holding a 50 MiB binary entry vs its download: time", listed.ms,
                               downloaded.ms, "ms");
  quillon::bench::print_figure("GET /api/history holding a 50 MiB binary entry vs its download: service peak memory",
                               listed.peak_mib, downloaded.peak_mib, "MiB");
}

}  // namespace

// Names given on the command line run only those figures.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::vector<std::string> only(argv + 1, argv + argc);
  const auto wanted = [&](const char* name) { return only.empty() || std::ranges::find(only, name) != only.end(); };
  if (wanted("send")) send_ratio();
  if (wanted("download")) download_memory();
  if (wanted("bomb")) {
    bomb_memory(50);
    bomb_memory(0);
  }
  if (wanted("post")) post_ratio();
  if (wanted("large")) large_answer();
  if (wanted("binary")) binary_answers();
  if (wanted("history")) history_figures();
  return 0;
}
