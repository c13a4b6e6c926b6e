// The body that goes on the wire, built from its sent encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec.hpp"
#include "proxy_request.hpp"

namespace quillon::outgoing {

struct FormPart {
  std::string name;
  std::string data;
  bool is_file = false;
  std::string file_name;
  std::string media_type;  // file parts: the data URL's type
};

struct BodyPlan {
  enum class Kind { None, Bytes, Multipart };
  Kind kind = Kind::None;
  std::string bytes;                 // Kind::Bytes
  std::vector<FormPart> parts;       // Kind::Multipart
  std::string default_content_type;  // sent only when the user gave none
  std::vector<Pair> form_pairs;      // urlencoded bodies, for OAuth 1.0 signing

  std::uint64_t size() const;
};

// 400 for an encoding that does not read, 413 above `max_bytes`. A raw body
// takes the text from `movable_text` (the request's own, left empty) when it
// is given, rather than copy megabytes.
Result<BodyPlan> build_body(const ProxyRequest& request, std::uint64_t max_bytes, std::string* movable_text = nullptr);

}  // namespace quillon::outgoing
