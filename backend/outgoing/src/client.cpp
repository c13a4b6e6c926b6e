#include "client.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "codec.hpp"
#include "errors.hpp"
#include "quillon/curl_handles.hpp"

namespace quillon::outgoing {

struct EasyExchange::State {
  State(CURL* h, BodyReceiver& r, const CancelFlag& c) : handle(h), receiver(r), cancel(c) {}
  CURL* handle;
  BodyReceiver& receiver;
  const CancelFlag& cancel;
  ResponseHead head;
  bool head_done = false;
  bool started = false;
  std::string sent_block;
  std::uint64_t body_bytes = 0;
  bool cancelled = false;
  bool receiver_stopped = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Slist header_list;
  Mime mime;
};

namespace {

using TransferState = EasyExchange::State;

bool is_status_line(std::string_view line) { return line.starts_with("HTTP/"); }

void parse_status_line(std::string_view line, ResponseHead& head) {
  head = ResponseHead{};
  const auto sp = line.find(' ');
  if (sp == std::string_view::npos) return;
  std::string_view rest = line.substr(sp + 1);
  const auto sp2 = rest.find(' ');
  const std::string code(rest.substr(0, sp2));
  head.status = std::strtol(code.c_str(), nullptr, 10);
  if (sp2 != std::string_view::npos) head.reason = trim(rest.substr(sp2 + 1));
}

size_t on_header(char* buffer, size_t size, size_t count, void* user) try {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (is_status_line(line)) {
    // A new response: 1xx, a redirect or a 401 before the final one.
    parse_status_line(line, state.head);
    state.head_done = false;
  } else if (line.empty()) {
    state.head_done = true;
  } else if (!state.head_done) {
    auto& headers = state.head.headers;
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().value += " " + trim(line);  // obsolete line folding
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      headers.push_back({std::string(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
  }
  // Lines after the head are trailers, which the answer does not carry.
  return length;
} catch (...) {
  return 0;  // out of memory: stop rather than unwind through libcurl
}

size_t on_write(char* buffer, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  if (state.cancel.cancelled()) {
    state.cancelled = true;
    return 0;
  }
  // Nothing may unwind through libcurl: a receiver that throws stops it.
  try {
    if (!state.started) {
      state.started = true;
      char* url = nullptr;
      if (curl_easy_getinfo(state.handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) state.head.url = url;
      state.receiver.on_start(state.head);
    }
    switch (state.receiver.offer(std::string_view(buffer, length))) {
      case BodyReceiver::Intake::Taken: state.body_bytes += length; return length;
      case BodyReceiver::Intake::Later: return CURL_WRITEFUNC_PAUSE;
      case BodyReceiver::Intake::Stop: break;
    }
  } catch (...) {
  }
  state.receiver_stopped = true;
  return 0;
}

bool looks_like_request_line(std::string_view chunk) {
  const auto eol = chunk.find('\n');
  const std::string_view line = chunk.substr(0, eol);
  return line.find(" HTTP/") != std::string_view::npos;
}

int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  auto& state = *static_cast<TransferState*>(user);
  const std::string_view chunk(data, size);
  // Each request of the exchange (redirects, the digest step) starts anew.
  if (looks_like_request_line(chunk))
    state.sent_block.assign(chunk);
  else
    state.sent_block.append(chunk);
  return 0;
}

std::string info_string(CURL* h, CURLINFO info) {
  char* value = nullptr;
  if (curl_easy_getinfo(h, info, &value) != CURLE_OK || value == nullptr) return {};
  return value;
}

long info_long(CURL* h, CURLINFO info) {
  long value = 0;
  if (curl_easy_getinfo(h, info, &value) != CURLE_OK) return 0;
  return value;
}

Endpoint endpoint(CURL* h, CURLINFO ip, CURLINFO port) {
  Endpoint out;
  out.address = info_string(h, ip);
  out.family = out.address.find(':') != std::string::npos ? "IPv6" : "IPv4";
  out.port = info_long(h, port);
  return out;
}

std::string version_text(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0: return "1.0";
    case CURL_HTTP_VERSION_1_1: return "1.1";
    case CURL_HTTP_VERSION_2_0: return "2";
    case CURL_HTTP_VERSION_3: return "3";
    default: return "1.1";
  }
}

bool curl_has_http3() {
  const auto* info = curl_version_info(CURLVERSION_NOW);
  return (info->features & CURL_VERSION_HTTP3) != 0;
}

long curl_version_option(HttpVersion version) {
  switch (version) {
    case HttpVersion::Http11: return CURL_HTTP_VERSION_1_1;
    // HTTP/2 by ALPN over TLS; plain http stays on HTTP/1.1.
    case HttpVersion::Http2: return CURL_HTTP_VERSION_2TLS;
    // Without HTTP/3 in this libcurl, the nearest it has; the answer reports
    // the version used.
    case HttpVersion::Http3: return curl_has_http3() ? CURL_HTTP_VERSION_3 : CURL_HTTP_VERSION_2TLS;
  }
  return CURL_HTTP_VERSION_1_1;
}

std::string describe(CURLcode code, const char* error_buffer) {
  std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  return text;
}

TransferFailure failure_of(CURLcode code, const char* error_buffer, const TransferSetup& setup,
                           const TransferState& state) {
  using Kind = TransferFailure::Kind;
  const Url& url = setup.request->url;
  const std::string where = url.host + " port " + std::to_string(url.port);
  if (state.cancelled || code == CURLE_ABORTED_BY_CALLBACK) return {Kind::Cancelled, "The request was cancelled."};
  if (state.receiver_stopped) return {Kind::ReceiverStopped, "The receiver stopped the transfer."};
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {Kind::TimedOut,
              "The target did not answer within the time-out of " + std::to_string(setup.timeout_ms) + " ms."};
    case CURLE_FILESIZE_EXCEEDED: return {Kind::TooLarge, ""};
    case CURLE_UNSUPPORTED_PROTOCOL:
      // libcurl also gives this code for a reply it cannot read as HTTP.
      if (state.head.status >= 300 && state.head.status < 400) {
        return {Kind::RedirectRefused,
                "The target redirected to a URL that is not http or https; it was not followed."};
      }
      return {Kind::Other, "The target's reply is not a valid HTTP response: " + describe(code, error_buffer) + "."};
    case CURLE_OUT_OF_MEMORY:
      // libcurl's answer to a header line over its 100 KB bound, while the head is read.
      if (!state.started && !state.head_done) {
        return {Kind::Other, "The target's response header is too large: a header line may be at most 100 KB."};
      }
      return {Kind::Other, "The request failed: " + describe(code, error_buffer) + "."};
    case CURLE_BAD_FUNCTION_ARGUMENT:
      // libcurl's answer to a header line it cannot split into a name and a
      // value (a CR inside the name, say), while the head is read.
      if (state.head.status > 0 && !state.started && !state.head_done) {
        return {Kind::Other, "The target sent a malformed header: a line of its response head is no valid header."};
      }
      return {Kind::Other, "The request failed: " + describe(code, error_buffer) + "."};
    case CURLE_WEIRD_SERVER_REPLY:
      return {Kind::Other, "The target's reply is not a valid HTTP response: " + describe(code, error_buffer) + "."};
    case CURLE_TOO_MANY_REDIRECTS:
      return {Kind::Other, "The target redirected more than " + std::to_string(setup.max_redirects) +
                               " times; the redirects were not followed further."};
    case CURLE_COULDNT_RESOLVE_HOST: return {Kind::Other, "Could not resolve the host name \"" + url.host + "\"."};
    case CURLE_COULDNT_CONNECT:
      return {Kind::Other, "Could not connect to " + where + ": " + describe(code, error_buffer) + "."};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {Kind::Other, "The target's TLS certificate could not be verified (" + describe(code, error_buffer) +
                               "). Turn SSL certificate verification off in the settings to send anyway."};
    case CURLE_SSL_CONNECT_ERROR:
      return {Kind::Other, "The TLS handshake with " + where + " failed: " + describe(code, error_buffer) + "."};
    case CURLE_GOT_NOTHING: return {Kind::Other, "The target closed the connection without answering."};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return {Kind::Other, "The connection to " + where + " failed: " + describe(code, error_buffer) + "."};
    default: return {Kind::Other, "The request failed: " + describe(code, error_buffer) + "."};
  }
}

Slist build_header_list(const PreparedRequest& request) {
  curl_slist* list = nullptr;
  const auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = next;
  };
  for (const auto& h : request.headers) {
    // "Name;" is libcurl's form for a header with an empty value.
    add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // Only what the user and the scheme chose: none of libcurl's own extras.
  if (!find_header(request.headers, "Accept")) add("Accept:");
  if (!find_header(request.headers, "Expect")) add("Expect:");
  if (!find_header(request.headers, "Content-Type") && request.body.kind != BodyPlan::Kind::Multipart) {
    add("Content-Type:");
  }
  return Slist(list);
}

void set_option(CURL* h, CURLoption option, auto value) {
  if (curl_easy_setopt(h, option, value) != CURLE_OK) {
    throw std::runtime_error("curl_easy_setopt failed");
  }
}

Mime set_method_and_body(CURL* h, const PreparedRequest& request) {
  const std::string& method = request.method;
  const BodyPlan& body = request.body;
  const bool has_body = body.kind != BodyPlan::Kind::None;
  if (method == "HEAD") {
    set_option(h, CURLOPT_NOBODY, 1L);
    return nullptr;
  }
  // Methods that carry a body by nature send an empty one (Content-Length: 0).
  const bool body_method = method == "POST" || method == "PUT" || method == "PATCH";
  if (!has_body && !body_method) {
    set_option(h, CURLOPT_HTTPGET, 1L);
    if (method != "GET") set_option(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    return nullptr;
  }
  Mime mime;
  if (body.kind == BodyPlan::Kind::Multipart) {
    mime.reset(curl_mime_init(h));
    if (!mime) throw std::bad_alloc();
    // A part libcurl could not fill would go out empty, or not at all.
    const auto check = [](CURLcode code) {
      if (code != CURLE_OK) throw std::runtime_error("curl_mime failed");
    };
    for (const auto& part : body.parts) {
      curl_mimepart* p = curl_mime_addpart(mime.get());
      if (p == nullptr) throw std::bad_alloc();
      check(curl_mime_name(p, part.name.c_str()));
      check(curl_mime_data(p, part.data.data(), part.data.size()));
      if (part.is_file) {
        check(curl_mime_filename(p, part.file_name.c_str()));
        check(curl_mime_type(p, part.media_type.c_str()));
      }
    }
    set_option(h, CURLOPT_MIMEPOST, mime.get());
  } else {
    set_option(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.bytes.size()));
    set_option(h, CURLOPT_POSTFIELDS, body.bytes.data());
  }
  // POST itself goes through libcurl's POST, so a 303 turns it into a GET.
  if (method != "POST") set_option(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  return mime;
}

// DNS answers and TLS sessions, shared by every thread's handles. Connections
// are not in it: libcurl cannot share a connection cache between threads, so
// each loop keeps its own in its multi handle.
class Share {
 public:
  Share() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    // Without its locks the share is not safe across threads: none at all then.
    if (curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock) != CURLSHE_OK ||
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock) != CURLSHE_OK ||
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this) != CURLSHE_OK ||
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
      (void)curl_share_cleanup(share_);
      share_ = nullptr;
    }
  }
  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->mutex_of(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Share*>(user)->mutex_of(data).unlock(); }
  std::mutex& mutex_of(curl_lock_data data) {
    return mutexes_[static_cast<std::size_t>(data) < mutexes_.size() ? static_cast<std::size_t>(data) : 0];
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

CURLSH* shared_caches() {
  // Never freed: handles of threads still ending may use it during exit.
  static Share* share = new Share();
  return share->get();
}

}  // namespace

Error from_failure(const TransferFailure& failure) {
  switch (failure.kind) {
    case TransferFailure::Kind::Cancelled:
    case TransferFailure::Kind::ReceiverStopped: return cancelled_error();
    case TransferFailure::Kind::TimedOut: return timed_out(failure.detail);
    case TransferFailure::Kind::RedirectRefused: return bad_input(failure.detail);
    case TransferFailure::Kind::TooLarge:
    case TransferFailure::Kind::Other: break;
  }
  return target_failure(failure.detail);
}

CURLMcode configure_multi(CURLM* multi) {
  // Idle connections kept per multi handle; the oldest goes first beyond this.
  return curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 8L);
}

EasyExchange::EasyExchange(CURL* h, const TransferSetup& setup, BodyReceiver& receiver, const CancelFlag& cancel)
    : setup_(setup), state_(std::make_unique<State>(h, receiver, cancel)) {
  const PreparedRequest& request = *setup.request;
  TransferState& state = *state_;
  set_option(h, CURLOPT_URL, request.url.text.c_str());
  if (CURLSH* share = shared_caches()) set_option(h, CURLOPT_SHARE, share);
  set_option(h, CURLOPT_PROTOCOLS_STR, "http,https");
  set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set_option(h, CURLOPT_FOLLOWLOCATION, 1L);
  set_option(h, CURLOPT_MAXREDIRS, setup.max_redirects);
  set_option(h, CURLOPT_NOSIGNAL, 1L);
  // libcurl refuses a new size while the handle still holds its buffer (it
  // does after some failed transfers); the size it has then serves as well.
  if (setup.receive_buffer_bytes > 0) (void)curl_easy_setopt(h, CURLOPT_BUFFERSIZE, setup.receive_buffer_bytes);
  set_option(h, CURLOPT_ERRORBUFFER, state.error_buffer);
  set_option(h, CURLOPT_HTTP_VERSION, curl_version_option(setup.http_version));
  set_option(h, CURLOPT_SSL_VERIFYPEER, setup.verify_tls ? 1L : 0L);
  set_option(h, CURLOPT_SSL_VERIFYHOST, setup.verify_tls ? 2L : 0L);
  if (!setup.ca_info.empty()) set_option(h, CURLOPT_CAINFO, setup.ca_info.c_str());
  if (setup.timeout_ms > 0) set_option(h, CURLOPT_TIMEOUT_MS, setup.timeout_ms);
  if (setup.max_response_bytes > 0) {
    set_option(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(setup.max_response_bytes));
  }
  // The user's own Accept-Encoding goes out as typed; otherwise "" advertises
  // every coding this libcurl decodes. Either way the body arrives decoded.
  const Header* accept_encoding = find_header(request.headers, "Accept-Encoding");
  set_option(h, CURLOPT_ACCEPT_ENCODING, accept_encoding ? accept_encoding->value.c_str() : "");
  if (request.digest) {
    set_option(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
    set_option(h, CURLOPT_USERNAME, request.digest_user.c_str());
    set_option(h, CURLOPT_PASSWORD, request.digest_password.c_str());
  }
  set_option(h, CURLOPT_HEADERFUNCTION, on_header);
  set_option(h, CURLOPT_HEADERDATA, &state);
  set_option(h, CURLOPT_WRITEFUNCTION, on_write);
  set_option(h, CURLOPT_WRITEDATA, &state);
  // The debug stream is the only place libcurl shows the headers it sent.
  set_option(h, CURLOPT_DEBUGFUNCTION, on_debug);
  set_option(h, CURLOPT_DEBUGDATA, &state);
  set_option(h, CURLOPT_VERBOSE, 1L);

  state.header_list = build_header_list(request);
  set_option(h, CURLOPT_HTTPHEADER, state.header_list.get());
  state.mime = set_method_and_body(h, request);
}

EasyExchange::~EasyExchange() = default;

std::expected<TransferResult, TransferFailure> EasyExchange::outcome(CURLcode code, std::int64_t duration_ms) {
  TransferState& state = *state_;
  CURL* h = state.handle;
  if (state.cancelled || code != CURLE_OK) {
    return std::unexpected(failure_of(code, state.error_buffer, setup_, state));
  }
  if (!state.started) {
    state.started = true;
    state.head.url = info_string(h, CURLINFO_EFFECTIVE_URL);
    state.receiver.on_start(state.head);
  }

  TransferResult result;
  result.head = std::move(state.head);
  result.sent_headers = parse_header_block(state.sent_block);
  result.http_version = version_text(info_long(h, CURLINFO_HTTP_VERSION));
  result.local = endpoint(h, CURLINFO_LOCAL_IP, CURLINFO_LOCAL_PORT);
  result.remote = endpoint(h, CURLINFO_PRIMARY_IP, CURLINFO_PRIMARY_PORT);
  result.duration_ms = duration_ms;
  result.body_bytes = state.body_bytes;
  return result;
}

}  // namespace quillon::outgoing
