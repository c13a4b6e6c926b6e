// quillon-embed: turns the front end's production build folder into a C++
// source holding every file as one brotli stream, the SHA-256 sources of the
// script files, and the hashes of each HTML page's inline scripts.
//
//   quillon-embed <build-folder> <output.cpp> <symbol> <depfile> [<stamp>]
//
// The source is rewritten only when its text changes, so an unchanged build
// folder recompiles nothing. With a stamp, the depfile names the stamp and the
// stamp is touched on success: the build then knows the step is done without the
// source's own time changing.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kBrotliQuality = 11;

struct Entry {
  std::string key;
  fs::path path;
  std::string bytes;
  std::string brotli;
  std::vector<std::string> inline_script_hashes;  // HTML pages only
};

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

bool is_html(std::string_view key) { return ends_with_ci(key, ".html"); }
bool is_script(std::string_view key) { return ends_with_ci(key, ".js") || ends_with_ci(key, ".mjs"); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

BrotliEncoderMode mode_for(std::string_view key) {
  for (auto ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map"})
    if (ends_with_ci(key, ext)) return BROTLI_MODE_TEXT;
  for (auto ext : {".woff2", ".ttf", ".otf", ".woff"})
    if (ends_with_ci(key, ext)) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

std::string compress(std::string_view bytes, BrotliEncoderMode mode) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  auto it =
      std::search(hay.begin() + static_cast<std::ptrdiff_t>(std::min(from, hay.size())), hay.end(), needle.begin(),
                  needle.end(), [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  return it == hay.end() ? std::string_view::npos : static_cast<std::size_t>(it - hay.begin());
}

// The bodies of the page's inline <script> elements (those without src),
// skipping comments. Enough HTML for a build tool's own output.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < html.size()) {
    auto lt = html.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt, 4) == "<!--") {
      auto end = html.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    if (find_ci(html.substr(lt, 7), "<script", 0) != 0 || lt + 7 >= html.size() ||
        !(std::isspace(static_cast<unsigned char>(html[lt + 7])) || html[lt + 7] == '>' || html[lt + 7] == '/')) {
      pos = lt + 1;
      continue;
    }
    // Attributes up to the closing '>', quotes respected.
    std::size_t i = lt + 7;
    bool has_src = false;
    while (i < html.size() && html[i] != '>') {
      while (i < html.size() && (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/')) ++i;
      std::size_t name_start = i;
      while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '=' &&
             html[i] != '>' && html[i] != '/')
        ++i;
      std::string name(html.substr(name_start, i - name_start));
      std::ranges::transform(name, name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
      if (name == "src") has_src = true;
      while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
      if (i < html.size() && html[i] == '=') {
        ++i;
        while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          auto close = html.find(html[i], i + 1);
          i = close == std::string_view::npos ? html.size() : close + 1;
        } else {
          while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') ++i;
        }
      }
      if (i == name_start) ++i;  // stray character
    }
    if (i >= html.size()) break;
    std::size_t body_start = i + 1;
    auto close = find_ci(html, "</script", body_start);
    if (close == std::string_view::npos) break;
    if (!has_src) out.push_back(html.substr(body_start, close - body_start));
    pos = close + 8;
  }
  return out;
}

void append_literal(std::string& out, std::string_view bytes) {
  constexpr std::size_t kLine = 96;
  out += "\"";
  std::size_t column = 0;
  char oct[5];
  for (unsigned char c : bytes) {
    if (column >= kLine) {
      out += "\"\n\"";
      column = 0;
    }
    if (c == '"' || c == '\\' || c == '?') {  // '?' escaped: no trigraph warnings
      out += '\\';
      out += static_cast<char>(c);
      column += 2;
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      column += 1;
    } else {
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      out += oct;
      column += 4;
    }
  }
  out += "\"";
}

std::string cpp_literal(std::string_view s) {
  std::string out;
  append_literal(out, s);
  return out;
}

std::string generate(const std::vector<Entry>& entries, std::string_view symbol, const fs::path& dist) {
  std::string out;
  out += "// Generated by quillon-embed from " + dist.generic_string() + "; do not edit.\n";
  out += "#include \"config/asset_table.h\"\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "// " + entries[i].key + "\nconst unsigned char kData" + std::to_string(i) + "[] =\n";
    append_literal(out, entries[i].brotli);
    out += ";\n\n";
  }
  out += "const quillon::config::EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    out += "    {" + cpp_literal(entries[i].key) + ", kData" + std::to_string(i) + ", " +
           std::to_string(entries[i].brotli.size()) + ", " + std::to_string(entries[i].bytes.size()) + "},\n";
  out += "};\n\n";

  std::vector<std::string> script_hashes;
  for (const auto& e : entries)
    if (is_script(e.key)) script_hashes.push_back(sha256_source(e.bytes));
  std::string hashes_span = "{}";
  if (!script_hashes.empty()) {
    out += "const std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) out += "    " + cpp_literal(h) + ",\n";
    out += "};\n\n";
    hashes_span = "kScriptHashes";
  }

  std::string pages = "const quillon::config::PageScriptHashes kPages[] = {\n";
  std::size_t page_count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!is_html(entries[i].key)) continue;
    ++page_count;
    std::string span = "{}";
    if (!entries[i].inline_script_hashes.empty()) {
      out += "const std::string_view kPageHashes" + std::to_string(i) + "[] = {\n";
      for (const auto& h : entries[i].inline_script_hashes) out += "    " + cpp_literal(h) + ",\n";
      out += "};\n";
      span = "kPageHashes" + std::to_string(i);
    }
    pages += "    {" + cpp_literal(entries[i].key) + ", " + span + "},\n";
  }
  pages += "};\n\n";
  std::string pages_span = "{}";
  if (page_count > 0) {
    out += pages;
    pages_span = "kPages";
  }

  out += "}  // namespace\n\nnamespace quillon::embedded {\n";
  out += "extern const quillon::config::AssetTable " + std::string(symbol) + ";\n";
  out += "const quillon::config::AssetTable " + std::string(symbol) + "{kAssets, " + hashes_span + ", " + pages_span +
         "};\n";
  out += "}  // namespace quillon::embedded\n";
  return out;
}

std::string make_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == ':' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    try {
      if (read_file(path) == content) return;
    } catch (...) {
    }
  }
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

int run(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: quillon-embed <build-folder> <output.cpp> <symbol> <depfile> [<stamp>]\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  const std::string symbol = argv[3];
  const fs::path depfile = argv[4];
  const fs::path stamp = argc == 6 ? fs::path(argv[5]) : fs::path();

  std::error_code ec;
  if (!fs::is_directory(dist, ec) || !fs::is_regular_file(dist / "index.html", ec)) {
    std::cerr << "error: the front-end build is missing: " << dist.string() << " has no index.html.\n"
              << "       Build the front end first (cd frontend && npx ng build), or set the CMake cache\n"
              << "       variable QUILLON_FRONTEND_DIST to its output folder.\n";
    return 1;
  }

  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(dist, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) {
      Entry e;
      e.path = it->path();
      e.key = "/" + fs::relative(it->path(), dist).generic_string();
      entries.push_back(std::move(e));
    }
  }
  std::ranges::sort(entries, {}, &Entry::key);

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  auto work = [&] {
    for (std::size_t i; (i = next++) < entries.size() && !failed;) {
      try {
        Entry& e = entries[i];
        e.bytes = read_file(e.path);
        e.brotli = compress(e.bytes, mode_for(e.key));
        if (is_html(e.key))
          for (auto script : inline_scripts(e.bytes)) e.inline_script_hashes.push_back(sha256_source(script));
      } catch (const std::exception& ex) {
        if (!failed.exchange(true)) failure = ex.what();
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < n; ++t) workers.emplace_back(work);
  }
  if (failed) throw std::runtime_error(failure);

  write_if_changed(output, generate(entries, symbol, dist));

  std::string deps = make_escape((stamp.empty() ? output : stamp).string()) + ":";
  // Files only: a front-end build that adds a chunk also rewrites index.html.
  std::vector<std::string> inputs;
  for (const auto& e : entries) inputs.push_back(fs::absolute(e.path).string());
  for (const auto& in : inputs) deps += " \\\n  " + make_escape(in);
  deps += "\n";
  // Empty rules, so a deleted input reruns the step instead of stopping make.
  for (const auto& in : inputs) deps += make_escape(in) + ":\n";
  write_if_changed(depfile, deps);
  if (!stamp.empty()) {
    std::ofstream touch(stamp, std::ios::binary | std::ios::trunc);
    if (!touch) throw std::runtime_error("cannot write " + stamp.string());
  }

  std::size_t raw = 0, packed = 0;
  for (const auto& e : entries) {
    raw += e.bytes.size();
    packed += e.brotli.size();
  }
  std::cout << "quillon-embed: " << entries.size() << " files, " << raw << " bytes -> " << packed << " bytes brotli\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "quillon-embed: " << e.what() << "\n";
    return 1;
  }
}
