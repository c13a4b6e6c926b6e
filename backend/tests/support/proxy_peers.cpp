/*
 * Gives the proxy tests a started service with its own client, JSON request builders, a minimal
 * keep-alive HTTP target and a raw client socket. KeepAlivePeer binds an ephemeral loopback port,
 * accepts on its own thread, and serves each connection on a detached thread that answers every
 * request head with the same 1 KB reply. RawConnection wraps one blocking descriptor whose
 * received_ buffer grows across read_until calls; discard_to_end then drains the rest.
 */
#include "support/proxy_peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon::testing {

// Members initialise in declaration order, so dir exists before the service starts with its path,
// and service.port is set before the client is built from it.
ProxyService::ProxyService(EnvChanges env)
    : service(start_service(dir.path(), std::nullopt, {}, std::move(env))),
      client(std::make_unique<HttpClient>(service.port)) {}

quillon::outgoing::Json send_request(const std::string& method, const std::string& url) {
  return peers::proxy_request(method, url);
}

// Starts from the same request as send_request, then drops the display limit field and sets
// maxResponseSizeMb to 0.
quillon::outgoing::Json download_request(const std::string& method, const std::string& url) {
  quillon::outgoing::Json request = peers::proxy_request(method, url);
  request.erase("maxDisplaySizeMb");
  request["maxResponseSizeMb"] = 0;
  return request;
}

KeepAlivePeer::KeepAlivePeer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 stays in addr, so bind picks a free ephemeral port, which getsockname reads back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 128) != 0) {
    ::close(listener_);
    throw std::runtime_error("the keep-alive peer cannot listen");
  }
  socklen_t length = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  // Built once and shared by every connection; the Content-Length of 1024 matches the 1024-byte
  // body, so clients can reuse the connection.
  reply_ = std::make_shared<const std::string>(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'k'));
  acceptor_ = std::thread([this] { accept_loop(); });
}

KeepAlivePeer::~KeepAlivePeer() {
  ::shutdown(listener_, SHUT_RDWR);  // ends the accept
  acceptor_.join();
  ::close(listener_);
}

void KeepAlivePeer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, including the one the destructor's shutdown causes, ends the loop.
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Each connection holds its own reply, so it may outlive the peer until its client leaves.
    std::thread(serve, fd, reply_).detach();
  }
}

// Treats each CRLFCRLF that ends a head as one request, so several pipelined heads arriving in one
// read each get a reply; runs until the client closes, a receive fails or a send falls short.
void KeepAlivePeer::serve(int fd, std::shared_ptr<const std::string> reply) {
  std::string buffer;
  char chunk[16384];
  for (;;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return (void)::close(fd);
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // Drops the head and its four-byte terminator, keeping any bytes of the next pipelined
    // request.
    buffer.erase(0, end + 4);
    // A short or failed send closes the connection; MSG_NOSIGNAL keeps a vanished client from
    // raising SIGPIPE.
    if (::send(fd, reply->data(), reply->size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply->size())) {
      return (void)::close(fd);
    }
  }
}

// extra_headers is spliced straight before Content-Length, so each of its headers must end in
// CRLF; Content-Length is the byte length of body.
std::string post_bytes(std::uint16_t port, const std::string& path, const std::string& body,
                       const std::string& extra_headers) {
  return "POST " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot connect to the service");
  }
}

RawConnection::~RawConnection() { close(); }

// Loops because send may accept fewer bytes than asked; a zero or negative return throws.
void RawConnection::write(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("write to the service failed");
    sent += static_cast<std::size_t>(n);
  }
}

// Tests done before each read, so bytes kept in received_ from earlier calls can satisfy it at
// once. poll waits at most the time left; a poll time-out or interruption loops back to recheck
// the deadline. On close or error the result is done's verdict on what arrived.
bool RawConnection::read_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(received_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return done(received_);
    received_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// Counts the bytes already in received_ plus each byte read until close or error, while tail keeps
// the last 64: after 100000 bytes, tail holds bytes 99936 to 99999. If nothing more arrives, tail
// is all of received_.
std::uint64_t RawConnection::discard_to_end(std::string& tail) {
  std::uint64_t total = received_.size();
  tail = received_;
  // thread_local keeps the 64 KiB buffer off the stack and gives concurrent threads their own.
  thread_local char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    total += static_cast<std::uint64_t>(n);
    tail.append(chunk, static_cast<std::size_t>(n));
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
  }
  return total;
}

// Setting fd_ to -1 keeps a later close or the destructor from closing the descriptor a second
// time.
void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace quillon::testing
