/*
 * Serves the front-end files embedded in the executable. find binary-searches the key-sorted
 * entries, read decompresses a hit with brotli, and page_script_hashes appends a page's own hashes
 * to the global list.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace quillon::config {

// lower_bound with a projection on key depends on the bytewise sort of the entries; the result is
// nullptr when the key is absent.
const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = std::ranges::lower_bound(assets, key, {}, &EmbeddedAsset::key);
  return it != assets.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> AssetTable::read(std::string_view key) const {
  const EmbeddedAsset* asset = find(key);
  if (!asset) return std::nullopt;
  return decompress(*asset);
}

std::vector<std::string_view> AssetTable::page_script_hashes(std::string_view key) const {
  std::vector<std::string_view> out(script_hashes.begin(), script_hashes.end());
  auto it = std::ranges::lower_bound(pages, key, {}, &PageScriptHashes::key);
  if (it != pages.end() && it->key == key) out.insert(out.end(), it->hashes.begin(), it->hashes.end());
  return out;
}

// Decodes into a buffer of the recorded uncompressed size; a stream that fails to decode, needs
// more room or yields fewer bytes throws std::runtime_error.
std::string decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  auto result =
      BrotliDecoderDecompress(asset.brotli_size, asset.brotli, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
    throw std::runtime_error("corrupt embedded asset " + std::string(asset.key));
  return out;
}

}  // namespace quillon::config
