/*
 * Sends HTTP/1.1 requests over a blocking Boost.Beast connection and turns each response into an
 * HttpResult of status, header pairs and body. HttpClient keeps one socket in socket_, opens it
 * lazily on the first request, and drops it when a response does not keep the connection alive, so
 * the next request reconnects. loopback_socket and raw_exchange bypass Beast for tests that need a
 * bare descriptor or raw bytes on a fresh connection.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace quillon::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Compares ASCII case-insensitively, as HTTP field names are compared; the cast to unsigned char
// keeps tolower defined for bytes above 127. Strings of different length are unequal without
// looking at characters.
bool iequal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// True when any pair in headers has a key equal to name ignoring case, so "host" counts as naming
// "Host".
bool names(const Headers& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (iequal(key, name)) return true;
  }
  return false;
}

}  // namespace

// Returns the value of the first matching field in response order; later fields with the same name
// are not reachable through this method.
std::optional<std::string> HttpResult::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (iequal(key, name)) return value;
  }
  return std::nullopt;
}

nlohmann::ordered_json HttpResult::json() const { return nlohmann::ordered_json::parse(body); }

HttpClient::HttpClient(std::uint16_t port, std::string host) : port_(port), host_(std::move(host)) {}

HttpClient::~HttpClient() = default;

void HttpClient::connect() {
  socket_.emplace(context_);
  socket_->connect(tcp::endpoint(asio::ip::make_address(host_), port_));
  socket_->set_option(tcp::no_delay(true));
}

HttpResult HttpClient::request(const std::string& method, const std::string& target, const std::string& body,
                               const Headers& headers) {
  if (!socket_) connect();
  // Version 11 means HTTP/1.1. string_to_verb yields verb::unknown for a method Beast does not
  // know, and the next line then writes the method text as given, so custom methods still go out.
  http::request<http::string_body> message(http::string_to_verb(method), target, 11);
  if (message.method() == http::verb::unknown) message.method_string(method);
  // Defaults are set only when the caller named no such header, and before the caller's headers
  // are inserted, so a caller-supplied Host or Content-Type is not sent twice.
  if (!names(headers, "Host")) message.set(http::field::host, "localhost:" + std::to_string(port_));
  if (!body.empty() && !names(headers, "Content-Type")) message.set(http::field::content_type, "application/json");
  // insert adds rather than replaces, so repeated names in headers all go out.
  for (const auto& [name, value] : headers) message.insert(name, value);
  message.body() = body;
  // Sets Content-Length from the body, 0 for an empty one.
  message.prepare_payload();
  http::write(*socket_, message);

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raises the parser's body limit to 1 GiB so large responses are read whole instead of ending in
  // a body-limit error.
  parser.body_limit(1024ull * 1024 * 1024);
  http::read(*socket_, buffer, parser);
  auto response = parser.release();

  HttpResult result;
  result.status = response.result_int();
  for (const auto& field : response) {
    result.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  result.body = std::move(response.body());
  // After the server signals close, the socket is released and the check at the top of the next
  // request calls connect again.
  if (!response.keep_alive()) socket_.reset();
  return result;
}

// On a failed connect the descriptor is closed and -1 returned; on success the caller owns the
// descriptor.
int loopback_socket(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds timeout) {
  asio::io_context context;
  tcp::socket socket(context);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  timeval tv{};
  // Splits the timeout for SO_RCVTIMEO: 3000 ms becomes 3 s and 0 µs, 1500 ms becomes 1 s and
  // 500000 µs.
  tv.tv_sec = timeout.count() / 1000;
  tv.tv_usec = (timeout.count() % 1000) * 1000;
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  boost::system::error_code ec;
  // The write reports into ec instead of throwing, so the read loop still runs afterwards.
  asio::write(socket, asio::buffer(bytes), ec);
  std::string received;
  char chunk[16384];
  for (;;) {
    // Any error ends the loop, whether end of stream when the peer closes or the receive timeout,
    // and whatever arrived so far is returned.
    std::size_t n = socket.read_some(asio::buffer(chunk), ec);
    if (ec) break;
    received.append(chunk, n);
  }
  return received;
}

}  // namespace quillon::testing
