// From a checked ProxySendRequest to what goes on the wire: URL, headers,
// body and the authentication scheme applied.
#pragma once

#include "auth/auth.hpp"
#include "proxy_request.hpp"
#include "quillon/outgoing.hpp"

namespace outgoing {

Result<PreparedRequest> prepareRequest(const ProxyRequest& request, const SendOptions& options);

}  // namespace outgoing
