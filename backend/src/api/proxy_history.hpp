// The history record of one proxy send: the request as the front end sent it
// (not the headers that went on the wire) and the answer it was given.
#pragma once

#include <cstdint>

#include "quillon/outgoing.hpp"
#include "store/records.hpp"

namespace quillon::api {

// `answer` is the ProxyResponse of a completed exchange, `body` the body it
// showed. The request's body is moved out of `request`, not copied.
store::HistoryEntry history_of_answer(outgoing::Json& request, const outgoing::Json& answer, std::string body);

// A failed exchange is filed in the shape of a response the history readers
// know: the failure's status, its reason phrase, and the detail as the body.
store::HistoryEntry history_of_failure(outgoing::Json& request, const outgoing::Error& error, std::int64_t duration_ms,
                                       std::string timestamp);

}  // namespace quillon::api
