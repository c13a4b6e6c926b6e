// The page's file writes: the scope check on real paths, the atomic write,
// and the name the save dialog completes.

#include "config/grants.h"
#include "shell/atomic_file.h"
#include "shell/save_name.h"
#include "shell/write_scope.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quillon::shell {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Scope : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quillon-scope-" + std::to_string(getpid()));
    fs::remove_all(root_);
    for (auto d : {"home/docs/reports/deep", "home/docs/reports/private", "elsewhere", "downloads", "desktop"})
      fs::create_directories(root_ / d);
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "home/out-link");
    std::ofstream(root_ / "elsewhere/secret") << "x";
    fs::create_symlink(root_ / "elsewhere/secret", root_ / "home/file-link");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The scope's variables as this test's folders; $NONE is a folder the user has not.
  WriteScope scope(std::vector<std::string> allow, std::vector<std::string> deny = {},
                   std::vector<fs::path> own = {}) const {
    config::Scope s;
    for (const auto& p : allow) s.allow.push_back(config::Value{{"path", p}});
    for (const auto& p : deny) s.deny.push_back(config::Value{{"path", p}});
    return WriteScope(s, folders(), std::move(own));
  }
  ScopeFolder folders() const {
    return [root = root_](std::string_view variable) -> std::optional<fs::path> {
      if (variable == "$HOME") return root / "home";
      if (variable == "$DOCUMENT") return root / "home/docs";
      if (variable == "$DOWNLOAD") return root / "downloads";
      if (variable == "$DESKTOP") return root / "desktop";
      if (variable == "$MISSING") return root / "missing";
      return std::nullopt;
    };
  }
  fs::path root_;
};

TEST_F(Scope, ChecksTheRealFolderOfTheTarget) {
  WriteScope scope = this->scope({"$HOME/**", "$DOCUMENT/**", "$MISSING/**"});
  scope.allow_chosen(root_ / "elsewhere/chosen.json");
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {"home/a.txt", true},
      {"home/docs/reports/r.json", true},
      {"elsewhere/a.txt", false},
      {"home/out-link/a.txt", false},          // a folder link that leads out
      {"home/docs/../../elsewhere/a", false},  // ".." that leads out
      {"home/docs/../b.txt", true},
      {"elsewhere/chosen.json", true},  // the dialog's answer
      {"elsewhere/chosen.json2", false},
      {"home/file-link", false},  // the target itself a link
      {"home/no-such-folder/a", false},
      {"home/docs", false},  // a folder, not a file
  };
  for (const auto& c : cases) {
    auto r = scope.resolve(root_ / c.path);
    EXPECT_EQ(r.has_value(), c.allowed) << c.path << ": " << (r ? r->string() : r.error());
  }
  EXPECT_FALSE(scope.resolve("relative/a.txt"));
  EXPECT_EQ(*scope.resolve(root_ / "home/docs/../b.txt"), fs::canonical(root_ / "home") / "b.txt");
}

TEST_F(Scope, ChosenLinkWritesItsTarget) {
  WriteScope scope = this->scope({"$HOME/**"});
  scope.allow_chosen(root_ / "home/file-link");
  auto r = scope.resolve(root_ / "home/file-link");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, fs::canonical(root_ / "elsewhere/secret"));
}

// The patterns of the grants' scope: "/**" any file below, "/*" a file
// directly in the folder, a plain path that file; deny beats allow.
TEST_F(Scope, PatternsOfTheGrantsScope) {
  WriteScope patterns = scope({"$HOME/*", "$DOCUMENT/reports/**", "$HOME/docs/exact.json", "$NONE/**", "relative/**",
                               "$HOME/docs/*.txt", (root_ / "elsewhere/**").string()},
                              {"$DOCUMENT/reports/private/**"});
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {"home/a.txt", true},
      {"home/docs/b.txt", false},  // not directly in home; a glob of names allows nothing
      {"home/docs/exact.json", true},
      {"home/docs/other.json", false},
      {"home/docs/reports/r.json", true},
      {"home/docs/reports/deep/x.json", true},
      {"home/docs/reports/private/p.json", false},
      {"elsewhere/e.json", true},  // an absolute path without a variable
      {"downloads/d.json", false},
  };
  for (const auto& c : cases) {
    auto r = patterns.resolve(root_ / c.path);
    EXPECT_EQ(r.has_value(), c.allowed) << c.path << ": " << (r ? r->string() : r.error());
  }
  // A deny entry that cannot be read denies everything; one of a folder the
  // user has not, nothing.
  EXPECT_FALSE(scope({"$HOME/**"}, {"$HOME/[ab]*"}).resolve(root_ / "home/a.txt"));
  EXPECT_TRUE(scope({"$HOME/**"}, {"$NONE/**"}).resolve(root_ / "home/a.txt"));
}

// A wildcard never stands for a dotfile or a dot-folder: only a pattern that
// names the dot reaches one. The app's own folders are never written. What
// the user chose in the save dialog is written, dotfiles too, but never into
// the app's own folders.
TEST_F(Scope, WildcardsLeaveDotNamesAndNothingReachesTheAppsOwnFolders) {
  for (auto d : {"home/.ssh", "home/.config/autostart", "home/.config/exports/sub", "home/docs/reports/deep/.git",
                 "home/app-data/sub", "home/app-config"})
    fs::create_directories(root_ / d);
  fs::create_directory_symlink(root_ / "home/.ssh", root_ / "home/keys");
  fs::create_directory_symlink(root_ / "home/app-data", root_ / "home/data-link");
  fs::create_symlink(root_ / "home/app-data/workspace.sqlite3", root_ / "home/db-link");
  WriteScope scope = this->scope({"$HOME/**", "$DOWNLOAD/*", "$HOME/.config/exports/**", "$HOME/docs/.exact.json"}, {},
                                 {root_ / "home/app-data", root_ / "home/app-config", root_ / "home/app-cache"});
  struct Case {
    std::string path;
    bool chosen;  // the save dialog answered it
    bool allowed;
  } cases[] = {
      {"home/.profile", false, false},
      {"home/.ssh/authorized_keys", false, false},
      {"home/.config/autostart/x.desktop", false, false},
      {"home/docs/reports/deep/.git/config", false, false},
      {"home/docs/reports/.notes", false, false},
      {"home/keys/authorized_keys", false, false},  // a plain name that leads into a dot-folder
      {"downloads/.d.json", false, false},
      {"downloads/d.json", false, true},
      {"home/docs/reports/deep/r.json", false, true},
      {"home/.config/exports/a.json", false, true},  // the pattern names the dot
      {"home/.config/exports/sub/a.json", false, true},
      {"home/.config/exports/.b.json", false, false},  // below it, still no dot names
      {"home/docs/.exact.json", false, true},
      {"home/app-data/workspace.sqlite3", false, false},
      {"home/app-data/sub/x", false, false},
      {"home/data-link/workspace.sqlite3", false, false},  // a link into it
      {"home/app-config/settings.json", false, false},
      {"home/app-cache", false, false},  // where a folder of its own would be made
      {"home/.bashrc", true, true},
      {"home/.config/autostart/chosen.desktop", true, true},
      {"elsewhere/.hidden.json", true, true},
      {"home/app-data/chosen.sqlite3", true, false},
      {"home/db-link", true, false},  // a chosen link whose target is the app's
  };
  for (const auto& c : cases)
    if (c.chosen) scope.allow_chosen(root_ / c.path);
  for (const auto& c : cases) {
    auto r = scope.resolve(root_ / c.path);
    EXPECT_EQ(r.has_value(), c.allowed) << c.path << ": " << (r ? r->string() : r.error());
  }
  // A denying wildcard stands for dot names as well.
  EXPECT_FALSE(this->scope({"$HOME/docs/.exact.json"}, {"$HOME/docs/**"}).resolve(root_ / "home/docs/.exact.json"));
}

// The shipped grants: the four user folders, nothing else.
TEST_F(Scope, ShippedGrantsAllowTheFourUserFolders) {
  const auto grants = config::resolve_main_grants(config::build_permission_catalogue());
  WriteScope shipped(grants.group_scopes.at("fs"), folders());
  for (const char* allowed : {"home/a.txt", "home/docs/reports/r.json", "downloads/d.json", "desktop/k.json"})
    EXPECT_TRUE(shipped.resolve(root_ / allowed)) << allowed;
  EXPECT_FALSE(shipped.resolve(root_ / "elsewhere/e.json"));
}

TEST_F(Scope, RefusalsNameNoFolders) {
  WriteScope scope = this->scope({"$HOME/**"});
  auto r = scope.resolve(root_ / "elsewhere/a.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().find(root_.string()), std::string::npos) << r.error();
}

TEST_F(Scope, AtomicWriteReplacesAndKeepsThePermissions) {
  const fs::path target = root_ / "home/out.bin";
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  const std::string bytes("a\0b\xff", 4);
  ASSERT_TRUE(write_file_atomic(target, bytes));
  EXPECT_EQ(read_all(target), bytes);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(root_ / "home")) ++files;
  EXPECT_EQ(files, 4u);  // docs, out-link, file-link, out.bin: no temporary left
}

// On a full file system the old contents stay whole and nothing is left over.
TEST(AtomicWrite, FullDiskLeavesTheOldFile) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    char verdict = 's';  // skipped: no private mounts here
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
      const fs::path dir = fs::temp_directory_path() / ("quillon-full-" + std::to_string(getpid()));
      fs::create_directories(dir);
      if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0) {
        std::ofstream(dir / "f") << "old contents";
        auto r = write_file_atomic(dir / "f", std::string(256 * 1024, 'x'));
        std::size_t files = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++files;
        const bool ok = !r && r.error().find("No space left") != std::string::npos &&
                        read_all(dir / "f") == "old contents" && files == 1;
        verdict = ok ? 'y' : 'n';
        ::umount(dir.c_str());
      }
      fs::remove_all(dir);
    }
    (void)!::write(pipe_fds[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char verdict = 'n';
  ASSERT_EQ(::read(pipe_fds[0], &verdict, 1), 1);
  ::waitpid(child, nullptr, 0);
  if (verdict == 's') GTEST_SKIP() << "no private mount namespace for a small tmpfs";
  EXPECT_EQ(verdict, 'y');
}

TEST(SaveName, FilterExtensionIsAppendedOnlyToNamesWithout) {
  const std::vector<std::string> json{"json"};
  struct Case {
    std::string chosen;
    std::vector<std::string> extensions;
    std::string expected;
  } cases[] = {
      {"/d/export", json, "/d/export.json"},
      {"/d/export.json", json, "/d/export.json"},
      {"/d/export.txt", json, "/d/export.txt"},
      {"/d/.profile", json, "/d/.profile.json"},
      {"/d/v1.2/export", json, "/d/v1.2/export.json"},
      {"/d/export", {}, "/d/export"},
      {"/d/export", {"*"}, "/d/export"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_filter_extension(c.chosen, c.extensions), c.expected) << c.chosen;
}

}  // namespace
}  // namespace quillon::shell
