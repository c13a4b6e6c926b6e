// A small blocking HTTP/1.1 client for tests and the benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

namespace quillon::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
  unsigned status = 0;
  Headers headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
  nlohmann::ordered_json json() const;  // throws when the body is not JSON
};

// One kept-alive connection; reconnects when the service closed it.
class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port, std::string host = "127.0.0.1");
  ~HttpClient();

  // Sends Host "localhost:PORT" unless `headers` names one; a non-empty body
  // goes as application/json unless `headers` names a Content-Type.
  HttpResult request(const std::string& method, const std::string& target, const std::string& body = {},
                     const Headers& headers = {});

  HttpResult get(const std::string& target) { return request("GET", target); }
  HttpResult post(const std::string& target, const std::string& body) { return request("POST", target, body); }
  HttpResult put(const std::string& target, const std::string& body) { return request("PUT", target, body); }
  HttpResult patch(const std::string& target, const std::string& body) { return request("PATCH", target, body); }
  HttpResult del(const std::string& target) { return request("DELETE", target); }

 private:
  void connect();

  boost::asio::io_context context_;
  std::optional<boost::asio::ip::tcp::socket> socket_;
  std::uint16_t port_;
  std::string host_;
};

// A plain blocking socket connected to 127.0.0.1:port; -1 when it cannot connect.
int loopback_socket(std::uint16_t port);

// Writes raw bytes on a fresh connection and reads until the peer closes or
// `timeout` passes; for malformed or oversized requests.
std::string raw_exchange(std::uint16_t port, const std::string& bytes,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

}  // namespace quillon::testing
