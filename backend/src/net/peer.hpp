// Who is at the other end of a loopback connection: the owner of the peer's
// socket, which lives on this machine. Other local users must not reach the
// workspace, and a request without an Origin says nothing about its sender.
#pragma once

#include <sys/types.h>

#include <optional>

#include <boost/asio/ip/tcp.hpp>

namespace quillon::net {

// The uid that owns the socket at `remote`, connected to our `local`; none when
// the kernel does not know it (the peer already left, or no such interface).
std::optional<uid_t> loopback_peer_uid(const boost::asio::ip::tcp::endpoint& local,
                                       const boost::asio::ip::tcp::endpoint& remote);

}  // namespace quillon::net
