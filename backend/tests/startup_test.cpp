// Starting the executable: flags, the default data folder and its modes, and
// failed starts that end with one clear line and a non-zero status.
#include <sys/stat.h>

#include <fstream>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "store/store.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

// Keeps only the permission bits, so a folder whose st_mode is 040700 gives 0700; if stat fails,
// the failure is recorded and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Counts newline characters, so "error\n" gives 1, while text with no trailing newline gives 0.
std::size_t line_count(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// Runs the executable to its end and checks the one-line failure.
void expect_failed_start(const std::vector<std::string>& args, const std::string& expected_text) {
  ServiceProcess process({args, {}});
  auto status = process.wait_exit();
  // ASSERT leaves only this helper, so after a hang the exit-status and stderr checks are skipped.
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_NE(*status, 0);
  std::string err = process.stderr_text();
  // The failure must be exactly one newline-terminated line on stderr.
  EXPECT_EQ(line_count(err), 1u) << err;
  EXPECT_NE(err.find(expected_text), std::string::npos) << err;
}

TEST(Startup, HelpNamesTheFlags) {
  ServiceProcess process({{"--help"}, {}});
  EXPECT_EQ(process.wait_exit(), 0);
  std::string out = process.stdout_text();
  EXPECT_NE(out.find("--port"), std::string::npos);
  EXPECT_NE(out.find("--data-dir"), std::string::npos);
}

TEST(Startup, UnknownFlag) { expect_failed_start({"--verbose"}, "--verbose"); }

// 70000 is above 65535, the largest TCP port.
TEST(Startup, BadPort) { expect_failed_start({"--port", "70000"}, "--port"); }

TEST(Startup, BadHistoryBound) {
  // Two variables times three values gives six starts, each in its own folder so no run trips over
  // another's lock.
  for (const char* variable : {"QUILLON_HISTORY_MAX_ENTRIES", "QUILLON_HISTORY_MAX_BYTES"}) {
    // Negative numbers, words and values with units are each expected to be refused.
    for (const char* value : {"-1", "many", "10MB"}) {
      TempDir dir;
      ServiceProcess process(
          {{"--port", std::to_string(free_port()), "--data-dir", dir.path().string()}, {{variable, value}}});
      auto status = process.wait_exit();
      // An empty status means the process was still running, which means it accepted the value.
      ASSERT_TRUE(status.has_value()) << variable << "=" << value << " was accepted";
      EXPECT_NE(*status, 0);
      EXPECT_NE(process.stderr_text().find(variable), std::string::npos) << process.stderr_text();
    }
  }
}

TEST(Startup, PortInUse) {
  TempDir dir;
  boost::asio::io_context context;
  // Port 0 lets the system pick a free loopback port, and the acceptor keeps holding it until the
  // test ends, so the service's bind must fail.
  boost::asio::ip::tcp::acceptor taken(context, {boost::asio::ip::address_v4::loopback(), 0});
  auto port = std::to_string(taken.local_endpoint().port());
  expect_failed_start({"--port", port, "--data-dir", dir.path().string()}, "port " + port + " is already in use");
}

TEST(Startup, SecondServiceOnTheSameFolder) {
  TempDir dir;
  auto first = start_service(dir.path());
  // The first service still holds the folder here, so this start must be refused.
  expect_failed_start({"--port", std::to_string(free_port()), "--data-dir", dir.path().string()}, "in use");
  // The lock dies with its holder, however it ends.
  first.process->kill_hard();
  // This start succeeding on the same folder shows no stale lock was left behind.
  auto second = start_service(dir.path());
  EXPECT_EQ(HttpClient(second.port).get("/api/collections").status, 200u);
}

TEST(Startup, FolderThatCannotBeCreated) {
  TempDir dir;
  // A regular file sits where a folder is needed, so a-file/data cannot be created.
  std::ofstream(dir.path() / "a-file") << "x";
  expect_failed_start({"--port", std::to_string(free_port()), "--data-dir", (dir.path() / "a-file" / "data").string()},
                      "cannot create the data folder");
}

TEST(Startup, UnwritableFolder) {
  // Root ignores the mode bits, so the start could not fail here.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes to any folder";
  TempDir dir;
  fs::create_directory(dir.path() / "locked");
  // Mode 0500 lets the owner list and enter the folder but not write to it.
  fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  expect_failed_start({"--port", std::to_string(free_port()), "--data-dir", (dir.path() / "locked").string()},
                      "not writable");
}

TEST(Startup, DatabaseThatIsNotADatabase) {
  TempDir dir;
  // 8192 'x' bytes are not a valid SQLite file, and the message must name that file.
  std::ofstream(dir.path() / "workspace.sqlite3") << std::string(8192, 'x');
  expect_failed_start({"--port", std::to_string(free_port()), "--data-dir", dir.path().string()}, "workspace.sqlite3");
}

TEST(Startup, DatabaseFromANewerRelease) {
  TempDir dir;
  {
    // The inner scope closes the store before the raw connection edits the file.
    auto store = store::Store::open(dir.path() / "workspace.sqlite3");
    ASSERT_TRUE(store);
  }
  // A later release would have raised the version; this one must not guess at its schema.
  SQLite::Database(dir.path() / "workspace.sqlite3", SQLite::OPEN_READWRITE).exec("PRAGMA user_version = 99");
  // 99 is taken to be above any schema version this build knows.
  expect_failed_start({"--port", std::to_string(free_port()), "--data-dir", dir.path().string()}, "newer");
}

TEST(Startup, DefaultFolderComesFromXdgDataHome) {
  TempDir xdg;
  auto port = free_port();
  ServiceProcess process({{"--port", std::to_string(port)}, {{"XDG_DATA_HOME", xdg.path().string()}}});
  ASSERT_TRUE(process.wait_ready(port)) << process.stderr_text();
  HttpClient client(port);
  auto r = client.get("/api/collections");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "[]");
  fs::path folder = xdg.path() / "com.brenvik.quillon";
  // Only the owner may enter the folder, and only the owner may read or write the database.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "workspace.sqlite3"), 0600u);
  // The write-ahead log holds the same data, so it gets the same mode.
  client.post("/api/collections", R"({"name":"x"})");
  EXPECT_EQ(mode_of(folder / "workspace.sqlite3-wal"), 0600u);
}

TEST(Startup, PortHeldByAnotherServiceIsNotTakenForReady) {
  TempDir first_dir, second_dir;
  auto first = start_service(first_dir.path());
  ServiceProcess second({{"--port", std::to_string(first.port), "--data-dir", second_dir.path().string()}, {}});
  // The port answers, but not from `second`: seeding through it would fill the first one's workspace.
  EXPECT_FALSE(second.wait_ready(first.port));
  EXPECT_NE(second.stderr_text().find("in use"), std::string::npos) << second.stderr_text();
}

TEST(Startup, ExistingOpenFolderIsTightened) {
  TempDir parent;
  fs::path folder = parent.path() / "data";
  fs::create_directory(folder);
  // 0755 lets group and others read the folder, and starting must reduce it to 0700.
  fs::permissions(folder, fs::perms(0755));
  auto service = start_service(folder);
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(Startup, DefaultFolderFallsBackToHome) {
  TempDir home;
  auto port = free_port();
  ServiceProcess process(
      {{"--port", std::to_string(port)}, {{"XDG_DATA_HOME", std::nullopt}, {"HOME", home.path().string()}}});
  ASSERT_TRUE(process.wait_ready(port)) << process.stderr_text();
  EXPECT_TRUE(fs::exists(home.path() / ".local/share/com.brenvik.quillon/workspace.sqlite3"));
}

TEST(Startup, NoArgumentsServesPort5555) {
  {
    boost::asio::io_context context;
    // The probe lives in its own scope, so port 5555 is free again before the service starts.
    boost::asio::ip::tcp::acceptor probe(context);
    boost::system::error_code ec;
    probe.open(boost::asio::ip::tcp::v4());
    probe.bind({boost::asio::ip::address_v4::loopback(), 5555}, ec);
    if (ec) GTEST_SKIP() << "port 5555 is in use here";
  }
  TempDir xdg;
  // No flags at all; only XDG_DATA_HOME is set, which keeps the data in a temporary folder.
  ServiceProcess process({{}, {{"XDG_DATA_HOME", xdg.path().string()}}});
  ASSERT_TRUE(process.wait_ready(5555)) << process.stderr_text();
  HttpClient client(5555);
  EXPECT_EQ(client.get("/api/collections").body, "[]");
}

}  // namespace
}  // namespace quillon::testing
