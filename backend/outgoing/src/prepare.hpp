// From a checked ProxySendRequest to what goes on the wire: URL, headers,
// body and the authentication scheme applied.
#pragma once

#include "auth/auth.hpp"
#include "client.hpp"
#include "proxy_request.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

Result<PreparedRequest> prepare_request(const ProxyRequest& request, const SendOptions& options);
// The same, the body's text moved out of `request` where it goes out as it is.
Result<PreparedRequest> prepare_request_moving_body(ProxyRequest& request, const SendOptions& options);

// The transfer settings of a send or a download; `prepared` must outlive them.
TransferSetup transfer_setup(const ProxyRequest& request, const PreparedRequest& prepared, const SendOptions& options,
                             std::uint64_t max_response_bytes);

}  // namespace quillon::outgoing
