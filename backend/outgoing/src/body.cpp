#include "body.hpp"

#include "errors.hpp"

namespace outgoing {
namespace {

Error overLimit(std::uint64_t maxBytes) {
  return tooLarge("The request body is larger than the limit of " + std::to_string(maxBytes / (1024 * 1024)) + " MB.");
}

Result<Json> parseList(const std::string& text, const char* what) {
  Json list = Json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) {
    return std::unexpected(badInput(std::string("The ") + what + " body is not a JSON list."));
  }
  return list;
}

std::string stringField(const Json& item, const char* name) {
  const auto it = item.find(name);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<BodyPlan> formData(const std::string& text) {
  auto list = parseList(text, "form-data");
  if (!list) return std::unexpected(list.error());
  BodyPlan plan;
  plan.kind = BodyPlan::Kind::Multipart;
  for (const auto& item : *list) {
    if (!item.is_object()) return std::unexpected(badInput("A form-data part is not an object."));
    FormPart part;
    part.name = stringField(item, "key");
    part.isFile = stringField(item, "type") == "file";
    const std::string value = stringField(item, "value");
    if (part.isFile) {
      auto file = parseDataUrl(value);
      if (!file) {
        return std::unexpected(badInput("The file of the form-data part \"" + part.name + "\" is not a data URL."));
      }
      part.data = std::move(file->bytes);
      part.mediaType = file->mediaType.empty() ? "application/octet-stream" : file->mediaType;
      part.fileName = stringField(item, "fileName");
      if (part.fileName.empty()) part.fileName = part.name;
    } else {
      part.data = value;
    }
    plan.parts.push_back(std::move(part));
  }
  plan.defaultContentType = "multipart/form-data";
  return plan;
}

Result<BodyPlan> urlencoded(const std::string& text) {
  auto list = parseList(text, "URL-encoded");
  if (!list) return std::unexpected(list.error());
  BodyPlan plan;
  plan.kind = BodyPlan::Kind::Bytes;
  for (const auto& item : *list) {
    if (!item.is_object()) return std::unexpected(badInput("A URL-encoded pair is not an object."));
    plan.formPairs.emplace_back(stringField(item, "key"), stringField(item, "value"));
  }
  plan.bytes = formEncodePairs(plan.formPairs);
  plan.defaultContentType = "application/x-www-form-urlencoded";
  return plan;
}

Result<BodyPlan> binary(const std::string& text) {
  auto file = parseDataUrl(text);
  if (!file) return std::unexpected(badInput("The binary body is not a data URL."));
  BodyPlan plan;
  plan.kind = BodyPlan::Kind::Bytes;
  plan.bytes = std::move(file->bytes);
  plan.defaultContentType = file->mediaType.empty() ? "application/octet-stream" : file->mediaType;
  return plan;
}

}  // namespace

std::uint64_t BodyPlan::size() const {
  if (kind == Kind::Bytes) return bytes.size();
  std::uint64_t total = 0;
  for (const auto& p : parts) total += p.data.size() + p.name.size() + p.fileName.size();
  return total;
}

Result<BodyPlan> buildBody(const ProxyRequest& request, std::uint64_t maxBytes) {
  if (!request.body || request.bodyType == BodyType::None) return BodyPlan{};
  const std::string& text = *request.body;
  // Raw text goes out as it is: refuse it before copying it.
  const bool raw = request.bodyType == BodyType::RawJson || request.bodyType == BodyType::RawText;
  if (raw && text.size() > maxBytes) return std::unexpected(overLimit(maxBytes));
  Result<BodyPlan> plan = BodyPlan{};
  switch (request.bodyType) {
    case BodyType::None: break;
    case BodyType::RawJson:
    case BodyType::RawText:
      if (text.empty()) return BodyPlan{};
      plan->kind = BodyPlan::Kind::Bytes;
      plan->bytes = text;
      plan->defaultContentType = request.bodyType == BodyType::RawJson ? "application/json" : "text/plain";
      break;
    case BodyType::FormData: plan = formData(text); break;
    case BodyType::Urlencoded: plan = urlencoded(text); break;
    case BodyType::Binary:
      if (text.empty()) return BodyPlan{};
      plan = binary(text);
      break;
  }
  if (plan && plan->size() > maxBytes) return std::unexpected(overLimit(maxBytes));
  return plan;
}

}  // namespace outgoing
