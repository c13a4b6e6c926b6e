// Header lists as sent (ordered, names as written) and the rules a header
// must meet before it goes on the wire.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

struct Header {
  std::string name;
  std::string value;
};
using HeaderList = std::vector<Header>;

// RFC 9110 token: the only form a field name may take.
bool is_token(std::string_view text);
// CR, LF and NUL would end or split the header on the wire.
bool has_line_break_or_nul(std::string_view text);

// First header of that name, compared without case; nullptr when none.
const Header* find_header(const HeaderList& headers, std::string_view name);
// Replaces every header of that name (without case) by one, in the place of
// the first of them, or appends it.
void set_header(HeaderList& headers, std::string name, std::string value);
void remove_header(HeaderList& headers, std::string_view name);

// Name to value, in first-seen order; repeated names (compared without case)
// are joined with ", " under the first spelling.
Json join_headers(const HeaderList& headers);

// The request lines of one header block as logged by the transfer
// ("GET / HTTP/1.1\r\nHost: x\r\n..."): its fields, request line left out.
HeaderList parse_header_block(std::string_view block);

}  // namespace quillon::outgoing
