#pragma once
// What the updater's tests share: a test certificate authority, minisign
// keys made for the run, and a local HTTPS server.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quillon::update_fixture {

namespace fs = std::filesystem;

void run(const std::string& command);  // fails the test when it fails
std::string read(const fs::path& p);
void write(const fs::path& p, const std::string& text);
std::string base64(const std::string& text);

// <dir>/<name>-ca.pem, and <dir>/<name>.pem/.key for 127.0.0.1 signed by it.
void make_certificate(const fs::path& dir, const std::string& name);
// <dir>/<name>.pub and .sec, without a password.
void make_key(const fs::path& dir, const std::string& name);

// Serves `folder`; sets `url` to "https://127.0.0.1:<port>". Returns its pid.
pid_t serve(const fs::path& folder, const fs::path& cert, const fs::path& key, std::string& url);
void stop(pid_t pid);

// Packs `app` as a .tar.gz in `site`, signs it with <keys>/<key>.sec; returns
// the manifest's platform entry.
struct Published {
  std::string url, signature;
  std::uint64_t size;
};
Published publish(const fs::path& app, const fs::path& site, const std::string& name, const std::string& base_url,
                  const fs::path& key_dir, const std::string& key, const std::string& trusted_comment,
                  const std::string& flags = "");
void write_manifest(const fs::path& file, const std::string& version, const Published& package);

}  // namespace quillon::update_fixture
