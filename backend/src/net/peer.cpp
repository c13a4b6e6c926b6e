/*
 * Finds the owner of a loopback peer's socket by asking the Linux kernel over a NETLINK_SOCK_DIAG
 * socket. It sends one SOCK_DIAG_BY_FAMILY request naming the exact pair of endpoints, reads one
 * reply with a one-second timeout, and takes the uid from the first message. A failure at any step
 * yields no value, and Descriptor closes the netlink socket on every return path.
 */
#include "net/peer.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace quillon::net {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// IPv4 copies 4 bytes into the first word and IPv6 fills all 16; the message is zero-initialised,
// so the rest of an IPv4 address stays zero.
void copy_address(const boost::asio::ip::address& address, __be32 (&out)[4]) {
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  } else {
    auto bytes = address.to_v6().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  }
}

}  // namespace

// One exact lookup through the socket diagnostics interface: the socket whose
// own end is `remote` and whose far end is `local`.
std::optional<uid_t> loopback_peer_uid(const boost::asio::ip::tcp::endpoint& local,
                                       const boost::asio::ip::tcp::endpoint& remote) {
  // The request names a single address family, so endpoints of different families cannot be looked
  // up together.
  if (local.address().is_v4() != remote.address().is_v4()) return std::nullopt;
  Descriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return std::nullopt;
  // Bounds the recv below to one second, so a kernel that never answers cannot hold the calling
  // thread.
  timeval timeout{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = remote.address().is_v4() ? AF_INET : AF_INET6;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // Every TCP state is accepted, so the match rests only on the addresses and ports.
  message.request.idiag_states = ~0u;
  // The peer's end is the source and ours the destination, because the kernel is asked about the
  // peer's socket, not the one we accepted; ports go in network byte order.
  message.request.id.idiag_sport = htons(remote.port());
  message.request.id.idiag_dport = htons(local.port());
  copy_address(remote.address(), message.request.id.idiag_src);
  copy_address(local.address(), message.request.id.idiag_dst);
  // No cookie is known, so the kernel matches on the addresses and ports alone.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) std::array<char, 8192> answer;
  ssize_t length = ::recv(fd.get(), answer.data(), answer.size(), 0);
  if (length < 0) return std::nullopt;
  int left = static_cast<int>(length);
  for (auto* header = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(header, left);
       header = NLMSG_NEXT(header, left)) {
    // The loop body returns on the first message either way, so at most one message is read.
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket
    // A message too short to hold an inet_diag_msg is rejected before its uid is read.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    return static_cast<uid_t>(found->idiag_uid);
  }
  return std::nullopt;
}

}  // namespace quillon::net
