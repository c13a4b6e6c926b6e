// The history record of one proxy send: the request as the front end sent it
// (not the headers that went on the wire) and the answer it was given.
#pragma once

#include <cstdint>

#include "quillon/outgoing.hpp"
#include "store/records.hpp"

namespace quillon::api {

// `answer` is the ProxyResponse of a completed exchange, once written. Its
// body (text or received bytes) is moved out of it, and the request's body out
// of `request`, not copied.
store::HistoryEntry history_of_answer(outgoing::Json& request, outgoing::Json& answer);

// A failed exchange is filed in the shape of a response the history readers
// know: the failure's status, its reason phrase, and the detail as the body.
store::HistoryEntry history_of_failure(outgoing::Json& request, const outgoing::Error& error, std::int64_t duration_ms,
                                       std::string timestamp);

}  // namespace quillon::api
