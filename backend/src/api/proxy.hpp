// The routes that call other servers: the proxied send, the streamed download
// and the OAuth 2.0 token fetch. Each runs on the I/O thread it arrived on
// (SendLanes), holding no thread while it waits; only the writing of an answer
// too large to go out whole runs on a thread of its own (Transfers). Each is
// aborted when the front end's connection closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/router.hpp"
#include "api/transfers.hpp"
#include "net/limits.hpp"
#include "quillon/outgoing.hpp"
#include "store/store.hpp"

namespace quillon::api {

// A proxy call may carry the outgoing client's largest body as base64 data
// URLs, which are 4/3 of the bytes, plus the JSON around them.
inline constexpr std::size_t kProxyFramingBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kProxyBodyBytes =
    static_cast<std::size_t>(outgoing::Limits{}.max_request_body_bytes / 3 * 4) + kProxyFramingBytes;

// What the bodies of proxied answers may hold at once, all sends together:
// room for two answers at the default 50 MB limit, and 64 sends at once
// cannot take the machine down. A send beyond it is refused (503).
inline constexpr std::uint64_t kAnswerBudgetBytes = 128ull * 1024 * 1024;

// The paths whose bodies may reach kProxyBodyBytes.
std::vector<net::BodyAllowance> proxy_body_allowances();

void add_proxy_routes(Router& router, store::Store& store, Transfers& transfers, outgoing::SendOptions options);

}  // namespace quillon::api
