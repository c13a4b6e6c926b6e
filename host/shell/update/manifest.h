#pragma once
// The release manifest the update check fetches, and the semantic versions
// it is compared by.

#include <nlohmann/json.hpp>

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::shell::update {

// MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD], ordered as semantic versioning 2.0
// orders them (build metadata takes no part).
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;
  std::string text;
};
std::optional<Version> parse_version(std::string_view text);
std::strong_ordering compare(const Version& a, const Version& b);

// The platform key of this build's packages, e.g. "linux-x86_64".
std::string platform_key();

struct Package {
  std::string url;         // https only
  std::string signature;   // the .minisig file's text, or it as one line of Base64
  std::uint64_t size = 0;  // exact size in bytes; the download stops past it
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  Package package;  // for this platform
  nlohmann::json raw;
};

// Largest package a manifest may announce.
inline constexpr std::uint64_t kMaxPackageSize = 2ull << 30;

// Errors read "the update manifest does not parse: <why>" or name the
// missing platform.
std::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform);

}  // namespace quillon::shell::update
