/*
 * Formats pieces of the proxy's answer: a status code's standard reason phrase, a UTC timestamp
 * with milliseconds, the local and remote endpoints as JSON, and a megabyte setting as short text.
 * Each function is stateless and works on its arguments alone.
 */
#include "response.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace quillon::outgoing {

// The table is searched linearly, and a code not in it gives an empty string.
std::string reason_phrase(long status) {
  struct Row {
    long code;
    std::string_view text;
  };
  static constexpr Row kRows[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& row : kRows) {
    if (row.code == status) return std::string(row.text);
  }
  return {};
}

std::string iso8601_utc(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // Rounds toward negative infinity so that times before the epoch stay correct. For ms = -1500,
  // ms / 1000 is -1 and ms % 1000 is -500, so seconds is -2 and millis is 500, giving -1.5 s.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
  std::tm tm{};
  // gmtime_r is the POSIX variant that writes into the caller's tm instead of shared static
  // storage.
  gmtime_r(&seconds, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buffer;
}

Json addresses_json(const TransferResult& result) {
  // Each endpoint becomes an object with address, family and port.
  const auto one = [](const Endpoint& e) {
    Json out = Json::object();
    out["address"] = e.address;
    out["family"] = e.family;
    out["port"] = e.port;
    return out;
  };
  Json out = Json::object();
  out["local"] = one(result.local);
  out["remote"] = one(result.remote);
  return out;
}

std::string megabytes_text(double megabytes) {
  char buffer[32];
  // Whole values print with no decimals, so 50.0 gives "50". Other values use %g, so 0.5 gives
  // "0.5" and longer fractions are cut to six significant digits.
  if (std::floor(megabytes) == megabytes)
    std::snprintf(buffer, sizeof buffer, "%.0f", megabytes);
  else
    std::snprintf(buffer, sizeof buffer, "%g", megabytes);
  return buffer;
}

}  // namespace quillon::outgoing
