// The file name a download is saved under.
#pragma once

#include <string>
#include <string_view>

namespace outgoing {

// filename* (RFC 5987, decoded) first, else filename; "" when neither.
std::string fileNameFromDisposition(std::string_view header);

// A name safe to save on any desktop: no path, no control or reserved
// characters, no device name; "" when nothing is left.
std::string cleanFileName(std::string_view name);

// attachment; filename="<ASCII form>"[; filename*=UTF-8''<encoded>]: the
// plain form first, so the simplest reader takes it.
std::string attachmentDisposition(std::string_view cleanName);

// From the target's Content-Disposition, else the URL's last path segment,
// else "response"; cleaned.
std::string downloadFileName(std::string_view targetDisposition, std::string_view url);

}  // namespace outgoing
