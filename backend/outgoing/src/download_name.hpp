// The file name a download is saved under.
#pragma once

#include <string>
#include <string_view>

namespace quillon::outgoing {

// filename* (RFC 5987, decoded) first, else filename; "" when neither.
std::string file_name_from_disposition(std::string_view header);

// A name safe to save on any desktop: no path, no control or reserved
// characters, no device name; "" when nothing is left.
std::string clean_file_name(std::string_view name);

// attachment; filename="<ASCII form>"[; filename*=UTF-8''<encoded>]: the
// plain form first, so the simplest reader takes it.
std::string attachment_disposition(std::string_view clean_name);

// From the target's Content-Disposition, else the URL's last path segment,
// else "response"; cleaned.
std::string download_file_name(std::string_view target_disposition, std::string_view url);

}  // namespace quillon::outgoing
