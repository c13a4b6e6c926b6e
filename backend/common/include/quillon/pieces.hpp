// A text kept in pieces: the store keeps a listing's rows so and the transport
// sends them one after another, neither joining them into one text.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillon {

using TextPieces = std::vector<std::shared_ptr<const std::string>>;

}  // namespace quillon
