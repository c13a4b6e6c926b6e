#pragma once
// The front end compiled into the executable: one brotli stream per file of
// the production build, plus the SHA-256 script sources for the page policy.
// The generator in tools/ writes the constant; nothing here reads the disk.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::config {

struct EmbeddedAsset {
  std::string_view key;  // "/" + path relative to the build folder
  const unsigned char* brotli;
  std::size_t brotli_size;
  std::size_t size;  // uncompressed
};

struct PageScriptHashes {
  std::string_view key;                      // an HTML page
  std::span<const std::string_view> hashes;  // its inline scripts
};

// Entries and pages are sorted by key (bytewise), so lookups are binary searches.
struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;  // one per script file
  std::span<const PageScriptHashes> pages;

  const EmbeddedAsset* find(std::string_view key) const;
  // The decompressed bytes, or nothing when the key is absent.
  std::optional<std::string> read(std::string_view key) const;
  // For an HTML key: the global list followed by the page's own list.
  std::vector<std::string_view> page_script_hashes(std::string_view key) const;
};

// Decompresses one entry; a corrupt stream is a defect of the build.
std::string decompress(const EmbeddedAsset& asset);

}  // namespace quillon::config
