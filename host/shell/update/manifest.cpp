/*
 * Parses the release manifest and its semantic version, and orders two versions so the check can
 * tell whether the offered one is newer. parse_version validates and splits off build metadata,
 * then the pre-release, then the three-part core. parse_manifest reads the JSON without
 * exceptions, keeps the whole document, and takes the version, the optional notes and date, and
 * this platform's package entry.
 */
#include "shell/update/manifest.h"

#include <charconv>
#include <tuple>

namespace quillon::shell::update {
namespace {

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Numeric parts carry no leading zero, as semantic versioning requires.
std::optional<std::uint64_t> number(std::string_view s) {
  // "0" passes but "01" does not; a value past the uint64 range makes from_chars fail, so it is
  // rejected too.
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool valid_identifier(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                           std::string_view::npos;
}

// Empty parts are kept, so "1..2" gives "1", "", "2" and an empty string gives one empty part;
// callers reject these through valid_identifier or number.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? s.npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // text keeps the whole input, build metadata included, though the metadata is only validated and
  // then dropped.
  v.text = std::string(text);
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!valid_identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // Only the first dash splits, so "1.0.0-alpha-1" has the single pre-release identifier
  // "alpha-1".
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers follow the core's no-leading-zero rule, so "01" fails.
      if (!valid_identifier(id) || (is_numeric(id) && !number(id))) return std::nullopt;
      v.prerelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A pre-release sorts before its release.
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Numeric identifiers sort below alphanumeric ones, and two alphanumeric ones compare as byte
  // strings.
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    const bool xn = is_numeric(x), yn = is_numeric(y);
    std::strong_ordering c = std::strong_ordering::equal;
    // Without leading zeros a longer number is larger: "9" against "10" compares by length and
    // gives less.
    if (xn && yn)
      c = x.size() != y.size() ? x.size() <=> y.size() : x <=> y;
    else if (xn != yn)
      c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      c = x <=> y;
    if (c != 0) return c;
  }
  // When every shared identifier is equal the longer list is greater, so 1.0.0-alpha sorts before
  // 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform) {
  auto fail = [](std::string why) { return std::unexpected("the update manifest does not parse: " + why); };
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("it is not a JSON object");
  Manifest m;
  m.raw = doc;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return fail("no version");
  auto parsed = parse_version(version->get<std::string>());
  if (!parsed) return fail("the version " + version->get<std::string>() + " is not a semantic version");
  m.version = *parsed;
  // A missing or null notes or date leaves the optional empty; any other non-string value fails
  // the whole manifest.
  for (auto [key, target] : {std::pair{"notes", &m.notes}, std::pair{"date", &m.date}}) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return fail(std::string(key) + " is not text");
    *target = it->get<std::string>();
  }
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("no platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) return std::unexpected("the update offers no package for " + std::string(platform));
  if (!entry->is_object()) return fail("the " + std::string(platform) + " entry is not an object");
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  auto size = entry->find("size");
  if (url == entry->end() || !url->is_string() || !url->get_ref<const std::string&>().starts_with("https://"))
    return fail("the package URL is not an https URL");
  if (signature == entry->end() || !signature->is_string() || signature->get_ref<const std::string&>().empty())
    return fail("no package signature");
  // Only a JSON unsigned integer passes, so a negative, fractional or exponent-written size fails;
  // kMaxPackageSize is 2 << 30, that is 2147483648 bytes.
  if (size == entry->end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
      size->get<std::uint64_t>() > kMaxPackageSize)
    return fail("no valid package size");
  m.package = Package{url->get<std::string>(), signature->get<std::string>(), size->get<std::uint64_t>()};
  return m;
}

}  // namespace quillon::shell::update
