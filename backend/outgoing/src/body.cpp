/*
 * Turns a proxied request's body text into a BodyPlan that the transfer can send. build_body picks
 * a builder by body type: raw text is taken as it is, while form-data and URL-encoded bodies
 * arrive as JSON lists, and binary bodies as a data URL, which are decoded here. Each plan is
 * checked against max_bytes, raw text before it is copied, and each one carries a
 * default_content_type that fits its kind.
 */
#include "body.hpp"

#include "errors.hpp"

namespace quillon::outgoing {
namespace {

Error over_limit(std::uint64_t max_bytes) {
  // The limit is shown in whole megabytes, rounded down: 10485760 bytes reads as 10 MB and 1500000
  // bytes as 1 MB.
  return too_large("The request body is larger than the limit of " + std::to_string(max_bytes / (1024 * 1024)) +
                   " MB.");
}

Result<Json> parse_list(const std::string& text, const char* what) {
  // Parsing with exceptions off marks bad JSON as discarded, so broken text and a value that is
  // not a list give the same error, which names the body kind.
  Json list = Json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) {
    return std::unexpected(bad_input(std::string("The ") + what + " body is not a JSON list."));
  }
  return list;
}

std::string string_field(const Json& item, const char* name) {
  const auto it = item.find(name);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<BodyPlan> form_data(const std::string& text) {
  auto list = parse_list(text, "form-data");
  if (!list) return std::unexpected(list.error());
  BodyPlan plan;
  plan.kind = BodyPlan::Kind::Multipart;
  for (const auto& item : *list) {
    if (!item.is_object()) return std::unexpected(bad_input("A form-data part is not an object."));
    FormPart part;
    part.name = string_field(item, "key");
    part.is_file = string_field(item, "type") == "file";
    const std::string value = string_field(item, "value");
    if (part.is_file) {
      auto file = parse_data_url(value);
      if (!file) {
        return std::unexpected(bad_input("The file of the form-data part \"" + part.name + "\" is not a data URL."));
      }
      part.data = std::move(file->bytes);
      // A data URL without a media type is sent as application/octet-stream, and a file part
      // without a fileName takes its key as the file name.
      part.media_type = file->media_type.empty() ? "application/octet-stream" : file->media_type;
      part.file_name = string_field(item, "fileName");
      if (part.file_name.empty()) part.file_name = part.name;
    } else {
      part.data = value;
    }
    plan.parts.push_back(std::move(part));
  }
  plan.default_content_type = "multipart/form-data";
  return plan;
}

Result<BodyPlan> urlencoded(const std::string& text) {
  auto list = parse_list(text, "URL-encoded");
  if (!list) return std::unexpected(list.error());
  BodyPlan plan;
  plan.kind = BodyPlan::Kind::Bytes;
  for (const auto& item : *list) {
    if (!item.is_object()) return std::unexpected(bad_input("A URL-encoded pair is not an object."));
    // A missing or non-string key or value becomes an empty string. form_pairs are kept beside the
    // encoded bytes so OAuth 1.0 can sign them.
    plan.form_pairs.emplace_back(string_field(item, "key"), string_field(item, "value"));
  }
  plan.bytes = form_encode_pairs(plan.form_pairs);
  plan.default_content_type = "application/x-www-form-urlencoded";
  return plan;
}

Result<BodyPlan> binary(const std::string& text) {
  auto file = parse_data_url(text);
  if (!file) return std::unexpected(bad_input("The binary body is not a data URL."));
  BodyPlan plan;
  plan.kind = BodyPlan::Kind::Bytes;
  plan.bytes = std::move(file->bytes);
  plan.default_content_type = file->media_type.empty() ? "application/octet-stream" : file->media_type;
  return plan;
}

}  // namespace

std::uint64_t BodyPlan::size() const {
  if (kind == Kind::Bytes) return bytes.size();
  std::uint64_t total = 0;
  // For multipart, the count is each part's data plus its name and file name, without boundaries
  // or part headers, so the limit covers content only.
  for (const auto& p : parts) total += p.data.size() + p.name.size() + p.file_name.size();
  return total;
}

Result<BodyPlan> build_body(const ProxyRequest& request, std::uint64_t max_bytes, std::string* movable_text) {
  if (!request.body || request.body_type == BodyType::None) return BodyPlan{};
  const std::string& text = *request.body;
  // Raw text goes out as it is: refuse it before copying it.
  const bool raw = request.body_type == BodyType::RawJson || request.body_type == BodyType::RawText;
  // Raw text is measured before it is copied or moved into the plan, so an oversize body is never
  // duplicated. Other kinds are decoded first and checked at the end.
  if (raw && text.size() > max_bytes) return std::unexpected(over_limit(max_bytes));
  Result<BodyPlan> plan = BodyPlan{};
  switch (request.body_type) {
    case BodyType::None: break;
    case BodyType::RawJson:
    case BodyType::RawText:
      // An empty raw body sends no body at all, just as None does.
      if (text.empty()) return BodyPlan{};
      plan->kind = BodyPlan::Kind::Bytes;
      // When the caller hands over its own string, the bytes are moved out of it, and that string
      // should not be relied on afterwards.
      if (movable_text != nullptr) {
        plan->bytes = std::move(*movable_text);
      } else {
        plan->bytes = text;
      }
      plan->default_content_type = request.body_type == BodyType::RawJson ? "application/json" : "text/plain";
      break;
    case BodyType::FormData: plan = form_data(text); break;
    case BodyType::Urlencoded: plan = urlencoded(text); break;
    case BodyType::Binary:
      if (text.empty()) return BodyPlan{};
      plan = binary(text);
      break;
  }
  // This final check sees decoded sizes, so a binary body is limited by its decoded bytes rather
  // than by the length of its data URL text.
  if (plan && plan->size() > max_bytes) return std::unexpected(over_limit(max_bytes));
  return plan;
}

}  // namespace quillon::outgoing
