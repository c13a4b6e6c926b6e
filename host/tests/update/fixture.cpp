#include "fixture.h"

#include "shell/update/manifest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillon::update_fixture {

// Output is discarded, so a failure names only the command; the ASSERT returns from run only, not
// from its caller.
void run(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text) {
  // Parent folders are created first, so a path can be written into a new folder.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string base64(const std::string& text) {
  // The encoded length counts a terminating NUL, which resize then drops; 3 bytes give a length of
  // 5 and 4 characters of output.
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

void make_certificate(const fs::path& dir, const std::string& name) {
  const std::string d = dir.string() + "/" + name;
  // A self-signed P-256 CA with no passphrase, valid for two days.
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=" + name +
      "-ca -keyout " + d + "-ca.key -out " + d + "-ca.pem");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -keyout " + d + ".key -out " +
      d + ".csr");
  // Clients check the host against subjectAltName, so both the IP and localhost are listed.
  write(d + ".ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  run("openssl x509 -req -in " + d + ".csr -CA " + d + "-ca.pem -CAkey " + d +
      "-ca.key -CAcreateserial -days 2 -extfile " + d + ".ext -out " + d + ".pem");
}

void make_key(const fs::path& dir, const std::string& name) {
  const std::string k = (dir / name).string();
  // -W makes the key without a password, and -f overwrites any keys left from an earlier run.
  run("minisign -G -W -f -p " + k + ".pub -s " + k + ".sec");
}

pid_t serve(const fs::path& folder, const fs::path& cert, const fs::path& key, std::string& url) {
  fs::path port_file = folder / ".port";
  // An old port file is removed so it cannot be mistaken for the new server's.
  fs::remove(port_file);
  pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/python3", "python3", QUILLON_TEST_SERVER, folder.c_str(), cert.c_str(), key.c_str(),
          port_file.c_str(), nullptr);
    // _exit keeps a failed exec from running the parent's exit handlers in the child.
    _exit(127);
  }
  // Waits up to 400 × 25 ms, 10 s, for the server to write its port.
  for (int i = 0; i < 400 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  url = "https://127.0.0.1:" + read(port_file);
  return pid;
}

void stop(pid_t pid) {
  // A pid of zero or below is skipped, since kill would signal a whole process group instead of
  // one process.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

Published publish(const fs::path& app, const fs::path& site, const std::string& name, const std::string& base_url,
                  const fs::path& key_dir, const std::string& key, const std::string& trusted_comment,
                  const std::string& flags) {
  fs::path file = site / (name + ".tar.gz");
  // -C with "." packs the folder's contents with relative paths.
  run("tar -czf " + file.string() + " -C " + app.string() + " .");
  run("minisign -S " + flags + " -s " + (key_dir / key).string() + ".sec -m " + file.string() + " -x " + file.string() +
      ".minisig -t '" + trusted_comment + "'");
  // The signature is the base64 of the whole .minisig file, and the size is the archive's length
  // in bytes.
  return Published{base_url + "/" + name + ".tar.gz", base64(read(file.string() + ".minisig")),
                   static_cast<std::uint64_t>(fs::file_size(file))};
}

void write_manifest(const fs::path& file, const std::string& version, const Published& p) {
  nlohmann::json m = {
      {"version", version},
      {"notes", "what changed"},
      {"date", "2026-12-15T08:00:00Z"},
      {"platforms",
       {{quillon::shell::update::platform_key(), {{"url", p.url}, {"signature", p.signature}, {"size", p.size}}}}}};
  write(file, m.dump());
}

}  // namespace quillon::update_fixture
