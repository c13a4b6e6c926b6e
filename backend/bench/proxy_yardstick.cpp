// The yardstick of the proxy figures: a minimal two-hop proxy, bench code and
// no part of the service. POST /api/proxy/send takes the same ProxySendRequest
// and answers the same ProxyResponse members, with none of the service's work
// around a send (no history, limits, budget, cancel or redirects policy). As
// many threads as the service's I/O threads (half the cores, two to four),
// each with its own epoll, listener (SO_REUSEPORT) and libcurl multi handle,
// and easy handles kept for reuse.
//   proxy_yardstick PORT     (runs until its standard input closes)
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// A JSON string of `text`, invalid UTF-8 replaced by U+FFFD.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    // Eight bytes at a time while none is a quote, a backslash, a control or not ASCII.
    for (std::uint64_t w; run + 8 <= n; run += 8) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
      std::memcpy(&w, p + run, 8);
      const auto zero = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
      // Two tricks make the test. Per byte, w minus 0x20 sets that byte's high bit when the byte
      // is below 0x20. zero(x) is nonzero only if some byte of x is zero, so x = w XOR a repeated
      // quote or backslash finds that byte. OR-ing in w itself catches any byte of 0x80 or more. A
      // borrow between bytes can flag a harmless word too, but that only hands it to the byte loop
      // below, which checks each byte again.
      if (((w - kOnes * 0x20) | zero(w ^ (kOnes * '"')) | zero(w ^ (kOnes * '\\')) | w) & kHighs) break;
    }
    while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\') ++run;
    // Copies the whole harmless run in one append; `run` stops at the first byte that needs
    // escaping or checking.
    out.append(text.data() + i, run - i);
    i = run;
    if (i == n) break;
    const unsigned char c = p[i];
    // ASCII that stopped the run is a quote, a backslash or a control byte, each written as a
    // two-character or six-character escape.
    if (c < 0x80) {
      out += '\\';
      switch (c) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\n': out += 'n'; break;
        case '\r': out += 'r'; break;
        case '\t': out += 't'; break;
        case '\b': out += 'b'; break;
        case '\f': out += 'f'; break;
        default:
          out += "u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      ++i;
      continue;
    }
    // `length` stays 0 unless the bytes at `i` form one well-formed UTF-8 character with every
    // continuation byte in range.
    std::size_t length = 0;
    const auto cont = [&](std::size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
    // Lead bytes C0 and C1 are left out because they could only spell overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF && cont(1)) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
      // After E0 the second byte must be at least A0, which rules out overlong forms. After ED it
      // must be at most 9F, which rules out surrogates: ED A0 80 would be U+D800 and is replaced.
      const unsigned char s = p[i + 1];
      if ((c != 0xE0 || s >= 0xA0) && (c != 0xED || s <= 0x9F)) length = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      const unsigned char s = p[i + 1];
      // After F0 the second byte must be at least 90, which rules out overlong forms. After F4 it
      // must be at most 8F, so nothing above U+10FFFF gets through.
      if ((c != 0xF0 || s >= 0x90) && (c != 0xF4 || s <= 0x8F)) length = 4;
    }
    // A bad sequence costs one U+FFFD for its lead byte only; scanning resumes at the next byte,
    // so a bad lead followed by two stray continuations gives three replacements.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
}

// A JSON string of `text`, invalid UTF-8 replaced by U+FFFD.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

// The request's JSON, its strings found with memchr and copied a run at a
// time: the general parser's byte at a time would make a 1 MiB body the cost
// of the whole send, which no proxy that minds its cost pays.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  // True only when one value parses and nothing but whitespace follows it; "{} x" fails.
  bool read(Json& out) {
    if (!value(out, 0)) return false;
    skip();
    return i_ == t_.size();
  }

 private:
  void skip() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool at(char c) {
    skip();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // Fills `out` from the value at `i_` and leaves `i_` just past it. Nesting deeper than 64
  // objects or arrays fails rather than recursing further.
  bool value(Json& out, int depth) {
    skip();
    if (i_ >= t_.size() || depth > 64) return false;
    const char c = t_[i_];
    if (c == '{') {
      ++i_;
      out = Json::object();
      if (at('}')) return true;
      do {
        skip();
        std::string key;
        Json member;
        // A key must be a quoted string. A repeated key overwrites the earlier member, so
        // {"a":1,"a":2} reads as {"a":2}.
        if (!string(key) || !at(':') || !value(member, depth + 1)) return false;
        out[std::move(key)] = std::move(member);
      } while (at(','));
      return at('}');
    }
    if (c == '[') {
      ++i_;
      out = Json::array();
      if (at(']')) return true;
      do {
        Json item;
        if (!value(item, depth + 1)) return false;
        out.push_back(std::move(item));
      } while (at(','));
      return at(']');
    }
    if (c == '"') {
      std::string text;
      if (!string(text)) return false;
      out = std::move(text);
      return true;
    }
    // Literals are matched by their exact spelling; `t_[i_]` then tells "true" from "null".
    if (t_.substr(i_, 4) == "true" || t_.substr(i_, 4) == "null") {
      out = t_[i_] == 't' ? Json(true) : Json(nullptr);
      i_ += 4;
      return true;
    }
    if (t_.substr(i_, 5) == "false") {
      out = false;
      i_ += 5;
      return true;
    }
    // The number is the run of sign, digit, dot and exponent characters. It is read by strtod when
    // it holds '.', 'e' or 'E', and otherwise by strtoll: "12" gives integer 12, "1.5e3" gives
    // double 1500.
    std::size_t end = i_;
    bool fraction = false;
    while (end < t_.size() && std::string_view("+-0123456789.eE").find(t_[end]) != std::string_view::npos) {
      fraction = fraction || t_[end] == '.' || t_[end] == 'e' || t_[end] == 'E';
      ++end;
    }
    if (end == i_) return false;
    const std::string number(t_.substr(i_, end - i_));
    i_ = end;
    if (fraction) {
      out = std::strtod(number.c_str(), nullptr);
    } else {
      out = std::strtoll(number.c_str(), nullptr, 10);
    }
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(std::uint32_t& value) {
    if (i_ + 4 > t_.size()) return false;
    value = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex(t_[i_++]);
      if (d < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }

  // Writes a code point as one to four UTF-8 bytes by its range, e.g. U+00E9 as C3 A9.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Expects `i_` on the opening quote and leaves it just past the closing one. Escapes are
  // decoded; a missing closing quote fails.
  bool string(std::string& out) {
    if (i_ >= t_.size() || t_[i_] != '"') return false;
    ++i_;
    const char* base = t_.data();
    const char* quote = nullptr;
    for (;;) {
      // The closing-quote search is repeated only once `i_` has passed the last quote found, i.e.
      // after an escaped quote was consumed. Long strings with few escapes are therefore scanned
      // about once.
      if (quote == nullptr || quote < base + i_) {
        quote = static_cast<const char*>(std::memchr(base + i_, '"', t_.size() - i_));
        if (!quote) return false;
      }
      // Looks for a backslash only before the quote. Plain text up to the nearer of the two is
      // appended in one piece, and a quote with no backslash before it ends the string.
      const auto* slash = static_cast<const char*>(std::memchr(base + i_, '\\', quote - (base + i_)));
      const char* stop = slash ? slash : quote;
      out.append(base + i_, stop);
      i_ = static_cast<std::size_t>(stop - base) + 1;
      if (!slash) return true;
      if (i_ >= t_.size()) return false;
      const char e = t_[i_++];
      switch (e) {
        case '"': out += '"'; continue;
        case '\\': out += '\\'; continue;
        case '/': out += '/'; continue;
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'u': break;
        default: return false;
      }
      std::uint32_t cp = 0;
      if (!hex4(cp)) return false;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        std::uint32_t low = 0;
        if (i_ + 2 > t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u') return false;
        i_ += 2;
        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      append_utf8(out, cp);
    }
  }

  // The text being read and the read position; the viewed text must outlive the Reader.
  std::string_view t_;
  std::size_t i_ = 0;
};

// Huge pages for a block of megabytes: a fault per 4 KiB page would cost more than the copying.
void prefer_huge_pages(std::string& block) {
  constexpr std::uintptr_t kHuge = 2 << 20;
  // Only whole 2 MiB pages inside the capacity are advised, so `begin` is rounded up and `end`
  // down. A block at 0x10000100 with 5 MiB capacity gets 0x10200000 to 0x10400000, one huge page.
  const auto begin = (reinterpret_cast<std::uintptr_t>(block.data()) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block.data()) + block.capacity()) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Only the line is lowered, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(line[k])) != prefix[k]) return false;
  }
  return true;
}

struct HeaderLine {
  std::string name, value;
};

// Header lines as an object, a repeated name's values joined with ", ".
void append_headers(std::string& out, const std::vector<HeaderLine>& lines) {
  // Names are matched without regard to case, and the first spelling seen is the one kept:
  // "Set-Cookie: a" then "set-cookie: b" give "Set-Cookie":"a, b".
  std::vector<std::pair<std::string, std::string>> joined;
  for (const auto& line : lines) {
    bool found = false;
    for (auto& [name, value] : joined) {
      if (strcasecmp(name.c_str(), line.name.c_str()) == 0) {
        value += ", " + line.value;
        found = true;
        break;
      }
    }
    if (!found) joined.emplace_back(line.name, line.value);
  }
  out += '{';
  for (std::size_t k = 0; k < joined.size(); ++k) {
    if (k) out += ',';
    append_string(out, joined[k].first);
    out += ':';
    append_string(out, joined[k].second);
  }
  out += '}';
}

// Appends a name and value for each "Name: value" line of a CRLF-separated block. Status lines and
// lines without a colon, such as the blank last line, are skipped. Leading spaces and tabs of a
// value are removed.
void parse_header_lines(std::string_view block, std::vector<HeaderLine>& lines) {
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.starts_with("HTTP/")) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    lines.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
}

// UTC with milliseconds, e.g. "2000-01-02T03:04:05.678Z"; the milliseconds come from the remainder
// that the whole seconds drop.
std::string iso_now(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buffer;
}

struct Worker;

// What epoll reports on: a listener, a client, a libcurl socket or the timer.
struct Watch {
  // `kind` picks the handling in Worker::run. A client's Watch is its Client's first member, and
  // run casts the pointer back to the Client.
  enum class Kind { listener, client, curl, timer } kind;
  int fd;
};

struct Transfer;

struct Client {
  Watch watch;
  // Bytes received and not yet taken by a request; a pipelined next request waits here.
  std::string in;
  std::string out;
  // How much of `out` has been sent. For a plain answer it starts past the unused room before the
  // head.
  std::size_t written = 0;
  // Non-null while an upstream transfer runs for this client; owned by the worker and freed by
  // release.
  Transfer* transfer = nullptr;
  // True from the start of an answer until all of it has been sent. next_request starts nothing
  // while this or `transfer` is set, so answers keep request order.
  bool writing = false;
  // Set by a "Connection: close" request header; the connection is closed once the current answer
  // has been fully sent.
  bool close_after = false;
  // A streamed answer: its body, how far it went, and the JSON after it.
  bool streaming = false;
  std::string body;
  std::size_t body_at = 0;
  std::string chunk;
  std::string suffix;
};

struct Transfer {
  Worker* worker = nullptr;
  Client* client = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // Holds the upstream body taken from the request. CURLOPT_POSTFIELDS points at it without
  // copying, so it must live as long as the transfer.
  std::string request_body;
  std::string method;
  // Header lines of the latest response only; see on_head.
  std::string head;
  // The last request head libcurl sent, which after redirects is the head of the final hop.
  std::string sent;
  std::string body;
  // `wall` gives the answer's timestamp, and the steady `start` gives durationMs.
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point start;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Reserves once, on the first piece of the body, and only when the response declares a positive
  // Content-Length; an unknown length reads as -1 and the string grows as pieces arrive.
  if (t->body.empty()) {  // a declared length is held in one piece
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) {
      t->body.reserve(static_cast<std::size_t>(length));
      prefer_huge_pages(t->body);
    }
  }
  t->body.append(data, size * count);
  // Returning the full byte count tells libcurl that everything was taken; any other count would
  // abort the transfer.
  return size * count;
}

std::size_t on_head(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A new status line (after a 100 Continue or a redirect) starts the head again.
  if (line.starts_with("HTTP/")) t->head.clear();
  t->head.append(line);
  return size * count;
}

// Only outgoing header blocks are kept; libcurl calls this only because CURLOPT_VERBOSE is set in
// start_send.
int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type == CURLINFO_HEADER_OUT) {
    auto* t = static_cast<Transfer*>(user);
    t->sent.assign(data, size);
  }
  return 0;
}

// One per thread: its own epoll set, timerfd, listener and libcurl multi handle, with no state
// shared between workers.
struct Worker {
  int epoll = -1;
  int timer = -1;
  CURLM* multi = nullptr;
  Watch listener{Watch::Kind::listener, -1};
  Watch timer_watch{Watch::Kind::timer, -1};
  // Owns the clients by socket, so erasing an entry closes out that Client.
  std::unordered_map<int, std::unique_ptr<Client>> clients;
  // Easy handles from finished transfers, reset and kept for reuse so each request avoids a fresh
  // curl_easy_init.
  std::vector<CURL*> idle;

  void watch(Watch* w, std::uint32_t events, int op) {
    epoll_event e{};
    e.events = events;
    e.data.ptr = w;
    epoll_ctl(epoll, op, w->fd, &e);
  }

  // libcurl reports which events it wants on one of its sockets. The first report gets a new
  // Watch, attached to the socket with curl_multi_assign so later calls receive it as
  // `socket_data`. REMOVE takes it out of epoll and deletes it.
  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void* socket_data) {
    auto* self = static_cast<Worker*>(user);
    auto* w = static_cast<Watch*>(socket_data);
    if (what == CURL_POLL_REMOVE) {
      if (w) {
        epoll_ctl(self->epoll, EPOLL_CTL_DEL, fd, nullptr);
        delete w;
        curl_multi_assign(self->multi, fd, nullptr);
      }
      return 0;
    }
    const std::uint32_t events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    if (!w) {
      w = new Watch{Watch::Kind::curl, fd};
      curl_multi_assign(self->multi, fd, w);
      self->watch(w, events, EPOLL_CTL_ADD);
    } else {
      self->watch(w, events, EPOLL_CTL_MOD);
    }
    return 0;
  }

  // libcurl asks to be called back after `ms`. A value of -1 leaves `spec` all zero, which disarms
  // the timerfd.
  static int on_timer(CURLM*, long ms, void* user) {
    auto* self = static_cast<Worker*>(user);
    itimerspec spec{};
    if (ms >= 0) {
      spec.it_value.tv_sec = ms / 1000;
      // A zero it_value would disarm the timer, so ms == 0 becomes one nanosecond and fires at
      // once. ms = 1500 gives 1 s plus 500000000 ns.
      spec.it_value.tv_nsec = ms % 1000 * 1000000 + (ms == 0 ? 1 : 0);
    }
    timerfd_settime(self->timer, 0, &spec, nullptr);
    return 0;
  }

  // Must run before run(). Every worker binds the same loopback port, and SO_REUSEPORT lets the
  // kernel spread incoming connections across the workers' listeners. A failed bind or listen ends
  // the process.
  void start(int port) {
    epoll = epoll_create1(EPOLL_CLOEXEC);
    timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    timer_watch.fd = timer;
    watch(&timer_watch, EPOLLIN, EPOLL_CTL_ADD);
    listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(listener.fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener.fd, 512) != 0) {
      std::perror("proxy_yardstick: listen");
      std::exit(1);
    }
    watch(&listener, EPOLLIN, EPOLL_CTL_ADD);
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, on_timer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  }

  // Never returns. Level-triggered events go to the listener, the timer, libcurl or a client;
  // after any libcurl action, finished transfers are answered.
  void run() {
    epoll_event events[64];
    for (;;) {
      const int n = epoll_wait(epoll, events, 64, -1);
      for (int k = 0; k < n; ++k) {
        auto* w = static_cast<Watch*>(events[k].data.ptr);
        const std::uint32_t e = events[k].events;
        switch (w->kind) {
          case Watch::Kind::listener: accept_all(); break;
          case Watch::Kind::timer: {
            std::uint64_t expiries;
            (void)!read(timer, &expiries, sizeof expiries);
            int running = 0;
            curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
            finish_done();
            break;
          }
          case Watch::Kind::curl: {
            // Maps epoll's events onto libcurl's flags for this one socket, so libcurl does only
            // the work that this socket allows.
            const int flags = (e & EPOLLIN ? CURL_CSELECT_IN : 0) | (e & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                              (e & EPOLLERR ? CURL_CSELECT_ERR : 0);
            int running = 0;
            curl_multi_socket_action(multi, w->fd, flags, &running);
            finish_done();
            break;
          }
          case Watch::Kind::client: on_client(reinterpret_cast<Client*>(w), e); break;
        }
      }
    }
  }

  // The listener is non-blocking, so accepting stops when accept4 fails for lack of pending
  // connections.
  void accept_all() {
    for (;;) {
      const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      // With TCP_NODELAY an answer's small last segment is sent at once rather than held back.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto client = std::make_unique<Client>();
      client->watch = {Watch::Kind::client, fd};
      watch(&client->watch, EPOLLIN, EPOLL_CTL_ADD);
      clients.emplace(fd, std::move(client));
    }
  }

  // The transfer is removed from the multi handle before it is released, so libcurl no longer
  // calls back into it. After the erase, `c` no longer exists.
  void close_client(Client* c) {
    if (c->transfer) {
      Transfer* t = c->transfer;
      curl_multi_remove_handle(multi, t->easy);
      release(t);
    }
    epoll_ctl(epoll, EPOLL_CTL_DEL, c->watch.fd, nullptr);
    close(c->watch.fd);
    clients.erase(c->watch.fd);
  }

  void on_client(Client* c, std::uint32_t events) {
    // Sending goes before reading. A false from write_out means the client is gone, so nothing
    // more is done with `c`.
    if (events & EPOLLOUT) {
      if (!write_out(c)) return close_client(c);
    }
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
      char buffer[65536];
      for (;;) {
        const ssize_t got = recv(c->watch.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          c->in.append(buffer, static_cast<std::size_t>(got));
          continue;
        }
        // recv returning 0 means the peer closed. Any error but "would block" also closes, and `c`
        // is freed at that point.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return close_client(c);
        break;
      }
      next_request(c);
    }
  }

  // Starts the request at the front of the client's input once it is whole.
  void next_request(Client* c) {
    if (c->transfer || c->writing) return;
    const std::size_t head_end = c->in.find("\r\n\r\n");
    if (head_end == std::string::npos) return;
    const std::string_view head(c->in.data(), head_end);
    std::size_t length = 0;
    // Scanning from the first CRLF skips the request line. Each header line runs to the next CRLF
    // or to the end of the head.
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
      const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
      if (starts_with_nocase(line, "content-length:")) {
        // The number after "content-length:" is read by strtoull, which skips leading spaces; a
        // later Content-Length line replaces an earlier one.
        length = std::strtoull(std::string(line.substr(15)).c_str(), nullptr, 10);
      }
      if (starts_with_nocase(line, "connection: close")) c->close_after = true;
    }
    // Waits until the whole body is buffered: with the head ending at 100 and length 50, 154 bytes
    // must be in `in`.
    if (c->in.size() < head_end + 4 + length) return;
    const bool sending = head.starts_with("POST /api/proxy/send ");
    Json request;
    // A body that does not parse becomes null, which start_send answers with 400.
    if (sending && !Reader(std::string_view(c->in).substr(head_end + 4, length)).read(request)) request = nullptr;
    c->in.erase(0, head_end + 4 + length);
    // The request and its body are consumed before any answer. Any other method or path gets 404,
    // and the connection stays open for the next request.
    if (!sending) return respond(c, 404, with_room(R"({"title":"Not Found"})"));
    start_send(c, request);
  }

  void start_send(Client* c, Json& request) {
    // Only a JSON object with a "url" member starts a transfer.
    if (!request.is_object() || !request.contains("url"))
      return respond(c, 400, with_room(R"({"title":"Bad Request"})"));
    auto* t = new Transfer();
    t->worker = this;
    t->client = c;
    t->wall = std::chrono::system_clock::now();
    t->start = std::chrono::steady_clock::now();
    if (!idle.empty()) {
      t->easy = idle.back();
      idle.pop_back();
    } else {
      t->easy = curl_easy_init();
    }
    CURL* h = t->easy;
    const std::string url = request.value("url", "");
    t->method = request.value("method", "GET");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed by libcurl. An empty ACCEPT_ENCODING offers every encoding libcurl
    // supports and hands on_body the decoded body.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    // A missing timeoutMs gives 0, which libcurl takes as no time limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.value("timeoutMs", 0L));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_head);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, t);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_PRIVATE, t);
    // Only headers whose values are strings are passed on, each as one "Name: value" line.
    if (auto headers = request.find("headers"); headers != request.end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        if (value.is_string())
          t->headers = curl_slist_append(t->headers, (name + ": " + value.get<std::string>()).c_str());
      }
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers);
    // A string body is sent for any method but GET; a GET drops it.
    if (auto body = request.find("body"); body != request.end() && body->is_string() && t->method != "GET") {
      t->request_body = std::move(body->get_ref<std::string&>());
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, t->request_body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // CUSTOMREQUEST replaces only the method word. PUT with a body is sent as a POST-style upload
    // under the name PUT, and DELETE without one as a GET-style request.
    if (t->method != "GET" && t->method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, t->method.c_str());
    // `transfer` is set before the handle is added, since close_client relies on it to remove the
    // handle from the multi.
    c->transfer = t;
    curl_multi_add_handle(multi, h);
  }

  // Answers every transfer that libcurl reports done, then returns its easy handle to `idle`
  // through release.
  void finish_done() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, t->easy);
      Client* c = t->client;
      c->transfer = nullptr;
      if (code != CURLE_OK) {
        // A failed transfer answers 502 with libcurl's text for the error code as detail.
        std::string text = with_room(R"({"title":"Bad Gateway","detail":)");
        append_string(text, curl_easy_strerror(code));
        text += '}';
        respond(c, 502, std::move(text));
      } else {
        Answer answer = answer_of(*t);
        // Bodies up to kSlice are escaped straight into one answer. The reserve allows an eighth
        // extra for escapes, and the leading room from answer_of stays in front for respond's
        // head.
        if (t->body.size() <= kSlice) {
          std::string json = answer.json.substr(0, answer.body_at);
          json.reserve(answer.json.size() + t->body.size() + t->body.size() / 8);
          append_escaped(json, t->body);
          json.append(answer.json, answer.body_at);
          respond(c, 200, std::move(json));
        } else {
          // Larger bodies are moved into the client and escaped slice by slice, as the client
          // takes them.
          stream(c, std::move(answer), std::move(t->body));
        }
      }
      release(t);
    }
  }

  // The answer's JSON without its body, and where the body's escaped text goes.
  struct Answer {
    std::string json;
    std::size_t body_at;
  };
  // Builds the answer without its body. `body_at` is the offset just past the body's opening
  // quote, where the escaped body is inserted.
  static Answer answer_of(Transfer& t) {
    CURL* h = t.easy;
    long status = 0;
    long version = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
    std::string reason;
    if (const std::size_t eol = t.head.find("\r\n"); eol != std::string::npos) {
      const std::string_view status_line(t.head.data(), eol);
      // The reason is everything after the second space: "HTTP/1.1 404 Not Found" gives "Not
      // Found". "HTTP/2 200" has no second space and gives "".
      const std::size_t second = status_line.find(' ', status_line.find(' ') + 1);
      if (second != std::string_view::npos) reason = status_line.substr(second + 1);
    }
    std::vector<HeaderLine> received, sent;
    parse_header_lines(t.head, received);
    parse_header_lines(t.sent, sent);
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t.start).count();
    std::string out(kRoom, ' ');
    out.reserve(1024);
    out += "{\"statusCode\":" + std::to_string(status) + ",\"statusText\":";
    append_string(out, reason);
    out += ",\"headers\":";
    append_headers(out, received);
    out += ",\"body\":\"";
    const std::size_t body_at = out.size();
    out += "\",\"durationMs\":" + std::to_string(duration) + ",\"sizeBytes\":" + std::to_string(t.body.size());
    out += ",\"timestamp\":\"" + iso_now(t.wall) + "\",\"bodyTruncated\":false,\"allRequestHeaders\":";
    append_headers(out, sent);
    out += ",\"actualHttpVersion\":";
    // Any version other than HTTP/2 is reported as "HTTP/1.1".
    append_string(out, version == CURL_HTTP_VERSION_2_0 ? "HTTP/2" : "HTTP/1.1");
    out += ",\"addresses\":{";
    for (const bool local : {true, false}) {
      char* ip = nullptr;
      long port = 0;
      curl_easy_getinfo(h, local ? CURLINFO_LOCAL_IP : CURLINFO_PRIMARY_IP, &ip);
      curl_easy_getinfo(h, local ? CURLINFO_LOCAL_PORT : CURLINFO_PRIMARY_PORT, &port);
      const std::string address = ip ? ip : "";
      out += local ? "\"local\":{\"address\":" : ",\"remote\":{\"address\":";
      append_string(out, address);
      // An address containing a colon is reported as IPv6; an empty or dotted one as IPv4.
      out += address.find(':') == std::string::npos ? ",\"family\":\"IPv4\"" : ",\"family\":\"IPv6\"";
      out += ",\"port\":" + std::to_string(port) + "}";
    }
    out += "}}";
    return Answer{std::move(out), body_at};
  }

  // Resetting clears every option set in start_send, including the pointer to the header list
  // freed next. The easy handle goes back to `idle`, and the Transfer is deleted.
  void release(Transfer* t) {
    curl_easy_reset(t->easy);
    idle.push_back(t->easy);
    curl_slist_free_all(t->headers);
    delete t;
  }

  // `json` starts with kRoom bytes of room, where the head goes: the answer is never copied.
  static constexpr std::size_t kRoom = 128;
  static std::string with_room(std::string_view json) { return std::string(kRoom, ' ').append(json); }

  void respond(Client* c, unsigned status, std::string json) {
    const std::string head =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(json.size() - kRoom) +
        "\r\n\r\n";
    // The head is written at the end of the 128-byte room, and sending starts at the head. For 200
    // with 1234 body bytes the head is 88 bytes, so `written` is 40.
    c->written = kRoom - head.size();
    json.replace(c->written, head.size(), head);
    c->out = std::move(json);
    c->writing = true;
    if (!write_out(c)) close_client(c);
  }

  // Larger bodies go out in chunks, each slice escaped as the client takes the last.
  static constexpr std::size_t kSlice = 1 << 20;

  // A chunked-encoding chunk with its size in hex, e.g. 1 MiB of data is preceded by "100000\r\n".
  static void add_chunk(std::string& out, std::string_view data) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    out += size;
    out += data;
    out += "\r\n";
  }

  void stream(Client* c, Answer answer, std::string body) {
    c->out = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The first chunk is the answer up to the body's opening quote, without the room. The text
    // after the body is kept in `suffix` for the last chunk.
    add_chunk(c->out, std::string_view(answer.json).substr(kRoom, answer.body_at - kRoom));
    c->suffix = answer.json.substr(answer.body_at);
    c->body = std::move(body);
    c->body_at = 0;
    c->streaming = true;
    c->written = 0;
    c->writing = true;
    if (!write_out(c)) close_client(c);
  }

  // The next chunk of a streamed answer into the client's output; false once all went.
  static bool refill(Client* c) {
    // Called when `out` is fully sent. It returns true once more after the last slice, to send the
    // suffix and the closing zero-length chunk, and false after that.
    if (!c->streaming) return false;
    c->out.clear();
    c->written = 0;
    if (c->body_at < c->body.size()) {
      // If the byte after the cut is a continuation byte, the cut moves back, at most three times.
      // With a three-byte character at cut-1, cut and cut+1, it moves back once and the slice ends
      // before that character's lead byte.
      std::size_t cut = std::min(kSlice, c->body.size() - c->body_at);
      // A slice ends before a lead byte, so no character is split between two.
      for (int back = 0; back < 3 && c->body_at + cut < c->body.size() &&
                         (static_cast<unsigned char>(c->body[c->body_at + cut]) & 0xC0) == 0x80;
           ++back) {
        --cut;
      }
      c->chunk.clear();
      append_escaped(c->chunk, std::string_view(c->body).substr(c->body_at, cut));
      c->body_at += cut;
      add_chunk(c->out, c->chunk);
      return true;
    }
    // After the body, the closing part of the JSON goes out as one chunk, then "0\r\n\r\n" ends
    // the chunked answer. The body's memory is released.
    add_chunk(c->out, c->suffix);
    c->out += "0\r\n\r\n";
    c->streaming = false;
    c->body = std::string();
    return true;
  }

  // Writes what it can; watches for room while some is left. False when the client is gone.
  bool write_out(Client* c) {
    while (c->written < c->out.size() || refill(c)) {
      const ssize_t n =
          send(c->watch.fd, c->out.data() + c->written, c->out.size() - c->written, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        c->written += static_cast<std::size_t>(n);
        continue;
      }
      // A full socket buffer adds EPOLLOUT, so on_client resumes the write when there is room.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        watch(&c->watch, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
        return true;
      }
      // A send of 0 or any other error reports the client as gone.
      return false;
    }
    // Once the answer has been fully sent, a "Connection: close" client is reported as gone, so
    // the caller closes it.
    if (c->close_after) return false;
    c->out = std::string();
    c->writing = false;
    watch(&c->watch, EPOLLIN, EPOLL_CTL_MOD);
    // The answer is done and the socket is watched for reading only. A request already buffered in
    // `in` starts now.
    next_request(c);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: proxy_yardstick PORT\n");
    return 2;
  }
  int port = 0;
  const std::string_view port_text = argv[1];
  // The port must be a whole decimal number from 1 to 65535 with nothing after it.
  if (std::from_chars(port_text.data(), port_text.data() + port_text.size(), port).ec != std::errc{} || port <= 0 ||
      port > 65535) {
    std::fprintf(stderr, "proxy_yardstick: not a port: %s\n", argv[1]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // As many threads as the service's I/O threads.
  static std::vector<Worker> workers(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4));
  // Every worker is bound and listening before any thread runs. `workers` is never resized, so the
  // references the threads capture stay valid.
  for (auto& w : workers) w.start(port);
  for (auto& w : workers) std::thread([&w] { w.run(); }).detach();
  char byte;
  // Blocks until standard input reaches end of file or fails. Returning from main then ends the
  // process and its detached worker threads.
  while (read(0, &byte, 1) > 0) {
  }
  return 0;
}
