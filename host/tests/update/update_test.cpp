// The self-update against a local HTTPS server whose certificate comes from
// a test authority that only these tests trust, with packages signed by a
// minisign key made for the run.

#include "fixture.h"
#include "shell/update/client.h"
#include "shell/update/manifest.h"
#include "shell/update/minisign.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
namespace upd = quillon::shell::update;
namespace ms = quillon::shell::minisign;
using nlohmann::json;

namespace {

using namespace quillon::update_fixture;

// A folder like the staged application: the host and its service.
void make_app(const fs::path& dir, const std::string& marker) {
  // The host script prints `marker` and nothing else, so a test can tell which build sits in a
  // folder by its exact text: with marker "new" it reads "#!/bin/sh\necho new\n".
  write(dir / "quillon", "#!/bin/sh\necho " + marker + "\n");
  write(dir / "bin" / "Quillon.Api.exe", "#!/bin/sh\n");
  // perm_options::add keeps whatever bits the umask already gave and adds owner read, write and
  // execute, so both scripts can run.
  fs::permissions(dir / "quillon", fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(dir / "bin" / "Quillon.Api.exe", fs::perms::owner_all, fs::perm_options::add);
}

// Suite-wide state shared by every test: one temporary root, two keys and two HTTPS servers. Since
// all tests publish into the same served site, each test uses its own package and manifest names.
class Update : public ::testing::Test {
 protected:
  static inline fs::path root;
  static inline fs::path site;
  static inline std::string base_url;
  // Base64 of the whole key.pub text for "key" and for "other", the same form the host reads from
  // QUILLON_TEST_UPDATE_PUBKEY.
  static inline std::string pubkey, other_pubkey;
  // Server process ids; -1 until serve() has started them.
  static inline pid_t server = -1, untrusted_server = -1;
  // Filled in by serve() like base_url; this server's certificate comes from the "untrusted"
  // authority, whose CA file settings() never names.
  static inline std::string untrusted_url;

  // Runs once before the first test of the suite and runs the steps in order: keys and
  // certificates must exist before the servers that use them start.
  static void SetUpTestSuite() {
    // sodium_init returns 0 on first success, 1 if already initialised and -1 on failure, so only
    // a negative result stops the suite.
    ASSERT_GE(sodium_init(), 0);
    char tmpl[] = "/tmp/quillon-update-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the template is a writable array and not
    // a string literal.
    root = mkdtemp(tmpl);
    site = root / "site";
    fs::create_directories(site);
    make_certificate(root, "trusted");
    make_certificate(root, "untrusted");
    // "other" is the second key, used for the packages and builds that must fail with the
    // wrong-key error.
    for (const char* k : {"key", "other"}) make_key(root, k);
    pubkey = base64(read(root / "key.pub"));
    other_pubkey = base64(read(root / "other.pub"));
    server = serve(site, root / "trusted.pem", root / "trusted.key", base_url);
    fs::create_directories(root / "untrusted-site");
    // The untrusted site does hold a manifest: reaching it would give a "does not parse" error
    // instead of a fetch error, so only the TLS check can produce the fetch error the tests
    // expect.
    write(root / "untrusted-site" / "latest.json", "{}");
    untrusted_server = serve(root / "untrusted-site", (root / "untrusted.pem").string(),
                             (root / "untrusted.key").string(), untrusted_url);
  }

  // Both servers are stopped, then the whole temporary tree, keys, certificates, sites and
  // installs included, is removed.
  static void TearDownTestSuite() {
    for (pid_t p : {server, untrusted_server}) stop(p);
    fs::remove_all(root);
  }

  // A package of an application whose host prints `marker`, signed with
  // `key` ("key" or "other"); its manifest entry.
  static upd::Package publish(const std::string& name, const std::string& marker, const std::string& key = "key",
                              const std::string& flags = "") {
    // Each package is built from its own pkg-<name> folder, so two tests never overwrite each
    // other's sources.
    fs::path app = root / ("pkg-" + name);
    make_app(app, marker);
    // The trusted comment is "quillon " plus the marker; the comment-changed case relies on that
    // exact text for a package with marker "new".
    auto p = quillon::update_fixture::publish(app, site, name, base_url, root, key, "quillon " + marker, flags);
    return upd::Package{p.url, p.signature, p.size};
  }

  // Rewriting the same manifest path with another version lets one package be offered under
  // several versions, as the check test does in a loop.
  static void publish_manifest(const std::string& path, const std::string& version, const upd::Package& pkg) {
    write_manifest(site / path, version, {pkg.url, pkg.signature, pkg.size});
  }

  // The running version is 0.1.2082, so only manifests newer than that count as an update; the
  // fields are given by position, in the order Settings declares them.
  upd::Settings settings(const std::string& path = "latest.json") const {
    return upd::Settings{base_url + "/" + path, pubkey, "0.1.2082", (root / "trusted-ca.pem").string()};
  }

  // A running application's folder, beside which the update is staged.
  fs::path installed_app(const std::string& name) const {
    // Each install lives at installs/<name>/stage, so its parent holds nothing but "stage" until
    // an update stages something beside it.
    fs::path dir = root / "installs" / name / "stage";
    make_app(dir, "old");
    return dir;
  }

  // The same order the updater follows: a staging folder beside the application, the download into
  // it, then the install. Each step's error is returned unchanged so tests can compare exact
  // texts; with events null the sink drops every event.
  std::expected<fs::path, std::string> download_and_install(const upd::Settings& s, const upd::Package& pkg,
                                                            const fs::path& app, std::vector<json>* events = nullptr) {
    auto staging = upd::Staging::create(app);
    if (!staging) return std::unexpected(staging.error());
    auto sink = [events](const json& e) {
      if (events) events->push_back(e);
    };
    if (auto r = upd::download(s, pkg, {}, *staging, sink); !r) return std::unexpected(r.error());
    return upd::install(s, pkg, *staging, app, "quillon");
  }

  // The old host text must be exact and the service must still exist; listing the parent proves
  // that no staging folder or other leftover sits beside "stage".
  static void expect_untouched(const fs::path& app) {
    EXPECT_EQ(read(app / "quillon"), "#!/bin/sh\necho old\n");
    EXPECT_TRUE(fs::exists(app / "bin" / "Quillon.Api.exe"));
    // Nothing staged is left behind.
    for (const auto& entry : fs::directory_iterator(app.parent_path()))
      EXPECT_EQ(entry.path().filename(), "stage") << entry.path();
  }
};

// Each case gives the expected sign of compare(a, b); only the sign is meaningful, so the result
// is folded to -1, 0 or 1. For example 0.1.999 is older than 0.1.2082 because parts compare as
// numbers, a pre-release sorts before its release, numeric identifiers sort before alphanumeric
// ones, and "+build.5" is ignored.
TEST(UpdateVersion, ComparesAsSemanticVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  for (const Case& c : std::initializer_list<Case>{{"0.1.2082", "0.1.2082", 0},
                                                   {"0.1.2083", "0.1.2082", 1},
                                                   {"0.2.0", "0.1.2082", 1},
                                                   {"0.1.999", "0.1.2082", -1},
                                                   {"1.0.0", "0.99.99", 1},
                                                   {"0.1.2082-rc.1", "0.1.2082", -1},
                                                   {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                                                   {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                                                   {"1.0.0-beta.2", "1.0.0-beta.11", -1},
                                                   {"1.0.0-rc.1", "1.0.0-beta.11", 1},
                                                   {"1.0.0+build.5", "1.0.0", 0}}) {
    auto a = upd::parse_version(c.a), b = upd::parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    auto order = upd::compare(*a, *b);
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
  }
  // Rejected: too few or too many parts, a leading zero, a non-numeric part, a "v" prefix, an
  // empty pre-release, a numeric pre-release identifier with a leading zero and leading
  // whitespace.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-01", " 1.2.3"})
    EXPECT_FALSE(upd::parse_version(bad)) << bad;
}

// Each failing case differs from the accepted `good` entry in one way, and the checks are made in
// order: JSON object, then version, then a package for this platform, then the entry's URL,
// signature and size.
TEST(UpdateManifest, RejectsWhatCannotBeInstalledSafely) {
  const std::string p = upd::platform_key();
  // Builds a manifest whose only platform entry is keyed by this build's own platform key.
  auto with_entry = [&p](json entry) { return json{{"version", "1.0.0"}, {"platforms", {{p, entry}}}}.dump(); };
  const json good = {{"url", "https://h/p.tar.gz"}, {"signature", "sig"}, {"size", 10}};
  ASSERT_TRUE(upd::parse_manifest(with_entry(good), p));
  struct Case {
    std::string text;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"not json", "the update manifest does not parse: it is not a JSON object"},
           {R"({"platforms":{}})", "the update manifest does not parse: no version"},
           {R"({"version":"one","platforms":{}})",
            "the update manifest does not parse: the version one is not a semantic version"},
           {R"({"version":"1.0.0","platforms":{}})", "the update offers no package for " + p},
           {with_entry({{"url", "http://h/p.tar.gz"}, {"signature", "s"}, {"size", 10}}),
            "the update manifest does not parse: the package URL is not an https URL"},
           {with_entry({{"url", "https://h/p"}, {"size", 10}}),
            "the update manifest does not parse: no package signature"},
           {with_entry({{"url", "https://h/p"}, {"signature", "s"}}),
            "the update manifest does not parse: no valid package size"},
           {with_entry({{"url", "https://h/p"}, {"signature", "s"}, {"size", -1}}),
            "the update manifest does not parse: no valid package size"},
       }) {
    auto m = upd::parse_manifest(c.text, p);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error(), c.error);
  }
}

// Headers come as a list of [name, value] pairs; a CR LF in a value, a space in a name, a pair
// without a value and the object form are all refused.
TEST(UpdateHeaders, RefusesHeadersThatWouldSplitTheRequest) {
  EXPECT_EQ(upd::parse_headers(json::parse(R"([["Cache-Control","no-cache"],["Pragma","no-cache"]])"))->size(), 2u);
  for (const char* bad : {R"([["X","a\r\nHost: evil"]])", R"([["Bad Name","v"]])", R"([["X"]])", R"({"X":"v"})"})
    EXPECT_FALSE(upd::parse_headers(json::parse(bad))) << bad;
}

// With the running version 0.1.2082, 0.1.2083 is offered, the same version is not, and 0.1.9 is
// older because 9 is less than 2082.
TEST_F(Update, CheckOffersOnlyANewerVersion) {
  auto pkg = publish("check", "new");
  struct Case {
    const char* version;
    bool offered;
  };
  for (const Case& c : std::initializer_list<Case>{{"0.1.2083", true}, {"0.1.2082", false}, {"0.1.9", false}}) {
    publish_manifest("check.json", c.version, pkg);
    // The outer result fails only on error; an empty inner optional means up to date.
    auto found = upd::check(settings("check.json"), {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->has_value(), c.offered) << c.version;
    if (c.offered) {
      EXPECT_EQ((*found)->version.text, c.version);
    }
  }
  // The server logs each request path and header on its own line, so the trailing newline makes
  // each find match a whole line.
  const std::string log = read(site / "requests.log");
  EXPECT_NE(log.find("/check.json\n"), std::string::npos);
  EXPECT_NE(log.find("Cache-Control: no-cache\n"), std::string::npos);
  EXPECT_NE(log.find("Pragma: no-cache\n"), std::string::npos);
}

// Every failure must come back as an error, never as an empty optional that the caller would read
// as up to date.
TEST_F(Update, CheckFailuresRejectRatherThanSayUpToDate) {
  write(site / "broken.json", "{\"version\":");
  upd::Settings http = settings();
  // Port 1 never gets contacted: the http scheme is refused first, which the expected message
  // shows.
  http.endpoint = "http://127.0.0.1:1/latest.json";
  upd::Settings untrusted = settings();
  untrusted.endpoint = untrusted_url + "/latest.json";
  upd::Settings system_store = settings();
  // An empty CA file leaves the client to the system's store, which does not hold the test
  // authority.
  system_store.ca_file.clear();
  // curl takes no text longer than 8 MB: the authority goes unset, and the
  // check must stop there rather than go on with the system's.
  upd::Settings refused_ca = settings();
  // 8,000,001 characters, one over the 8,000,000 the comment above gives as curl's limit.
  refused_ca.ca_file.assign(8'000'001, 'a');
  struct Case {
    const char* what;
    upd::Settings settings;
    std::string error_start;
  };
  for (const Case& c : std::vector<Case>{
           {"an http endpoint", http, "the update endpoint is not an https URL"},
           {"a certificate of another authority", untrusted, "could not fetch the update manifest: "},
           {"a test certificate without the test authority", system_store, "could not fetch the update manifest: "},
           {"a CA file curl refuses", refused_ca,
            "could not fetch the update manifest: the HTTP client refused the option CAINFO: "},
           {"a missing manifest", settings("missing.json"), "could not fetch the update manifest: "},
           {"a manifest that does not parse", settings("broken.json"), "the update manifest does not parse: "},
       }) {
    // Only the start of each error is compared, since the rest comes from the HTTP client and
    // varies.
    auto found = upd::check(c.settings, {});
    ASSERT_FALSE(found) << c.what;
    EXPECT_TRUE(found.error().starts_with(c.error_start)) << c.what << ": " << found.error();
  }
}

// A server that completes TLS and then never answers, or answers for ever,
// does not hold the check open; a download ends only when nothing arrives,
// so a slow one that keeps moving finishes.
TEST_F(Update, CheckAndDownloadEndWhenTheServerHoldsThemButASlowDownloadFinishes) {
  using namespace std::chrono_literals;
  // The "silent" and "endless" path prefixes select the server's behaviours described above; the
  // package itself is served under the "stall" and "trickle" prefixes below.
  auto pkg = publish("slow", "new");
  publish_manifest("slow.json", "0.2.0", pkg);
  upd::Settings quick = settings();
  quick.check_timeout = 2s;  // stall_timeout stays at its minute: only the check's own limit can end it
  for (const char* path : {"silent/slow.json", "endless/slow.json"}) {
    SCOPED_TRACE(path);
    upd::Settings s = quick;
    s.endpoint = base_url + "/" + path;
    auto found = upd::check(s, {});
    ASSERT_FALSE(found);
    // The message carries the limit in seconds, so the 2 s set above must appear in it.
    EXPECT_EQ(found.error(), "could not fetch the update manifest: no answer within 2 s");
  }

  upd::Settings download = settings();
  download.check_timeout = 1s;  // not the download's: the trickle below takes longer
  download.stall_timeout = 2s;
  // Only the URL changes: signature and size stay those of slow.tar.gz, so each mode must serve
  // the same bytes for the trickle install to verify.
  auto via = [&](const std::string& mode) {
    upd::Package p = pkg;
    p.url = base_url + "/" + mode + "/slow.tar.gz";
    return p;
  };
  fs::path stalled_app = installed_app("stalled");
  // "stall" sends nothing, so the 2 s stall limit ends the download and the install never starts.
  auto stalled = download_and_install(download, via("stall"), stalled_app);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "could not download the update: nothing arrived for 2 s");
  expect_untouched(stalled_app);

  fs::path slow_app = installed_app("trickled");
  // "trickle" outlasts the 1 s check limit but keeps sending, so it finishes and installs.
  auto slow = download_and_install(download, via("trickle"), slow_app);
  ASSERT_TRUE(slow) << slow.error();
  EXPECT_EQ(read(slow_app / "quillon"), "#!/bin/sh\necho new\n");
}

// Runs once with minisign's default signature and once with "-l" for a legacy one; the name
// differs so both packages stay on the site.
TEST_F(Update, SignedPackageInstallsInPlaceOfTheRunningApplication) {
  for (const char* flags : {"", "-l"}) {  // prehashed, then legacy signatures
    SCOPED_TRACE(flags);
    const std::string name = std::string("good") + (*flags ? "-legacy" : "");
    auto pkg = publish(name, "new", "key", flags);
    fs::path app = installed_app(name);
    std::vector<json> events;
    auto installed = download_and_install(settings(), pkg, app, &events);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, app / "quillon");
    EXPECT_EQ(read(app / "quillon"), "#!/bin/sh\necho new\n");
    // Checks the permissions of the application folder itself, which must still grant others read
    // access after the install.
    EXPECT_EQ(fs::status(app).permissions() & fs::perms::others_read, fs::perms::others_read);
    // At least three events: Started, one or more Progress and Finished; the Progress chunk
    // lengths must add up to the manifest size.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", pkg.size}}}}));
    EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    std::uint64_t total = 0;
    for (const auto& e : events)
      if (e["event"] == "Progress") total += e["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_EQ(total, pkg.size);
  }
}

TEST_F(Update, RefusedPackagesLeaveTheApplicationUntouched) {
  auto good = publish("base", "new");
  auto tampered = publish("tampered", "new");
  {
    // Overwrites one byte at offset 20 in place: the size stays the same, so only the signature
    // check can refuse this package.
    std::fstream f(site / "tampered.tar.gz", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.put('\x55');
  }
  // Both this case and wrong_key below must fail with the same wrong-key error, whichever side
  // holds the other key.
  auto other_key = publish("other-key", "new", "other");
  upd::Settings wrong_key = settings();
  wrong_key.pubkey = other_pubkey;
  upd::Package oversized = good;
  // The manifest now says one byte fewer than the server sends, so the download sees more than it
  // was told to expect.
  oversized.size -= 1;
  upd::Package comment_changed = good;
  {
    std::string sig = read(site / "base.tar.gz.minisig");
    // 28 is the length of "trusted comment: quillon new" (17 plus 11); the replacement has the
    // same length and only changes case, yet the signature no longer covers the comment.
    sig.replace(sig.find("trusted comment: quillon new"), 28, "trusted comment: quillon NEW");
    comment_changed.signature = sig;
  }
  upd::Package unsigned_pkg = good;
  unsigned_pkg.signature = "not a signature";
  struct Case {
    const char* what;
    upd::Settings settings;
    upd::Package package;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"a tampered package", settings(), tampered, std::string(ms::kBadSignature)},
           {"a package signed with another key", settings(), other_key, std::string(ms::kWrongKey)},
           {"a build that trusts another key", wrong_key, good, std::string(ms::kWrongKey)},
           {"a changed trusted comment", settings(), comment_changed, std::string(ms::kBadTrustedComment)},
           {"no signature", settings(), unsigned_pkg, "the update signature does not parse"},
           {"more bytes than the manifest says", settings(), oversized,
            "could not download the update: it is larger than its manifest says"},
       }) {
    SCOPED_TRACE(c.what);
    // Each case gets its own install named after its description, so a leftover from one case
    // cannot hide in another.
    fs::path app = installed_app(std::string("refused-") + c.what);
    auto installed = download_and_install(c.settings, c.package, app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    expect_untouched(app);
  }
}

// Everything below `dir`: each path with "folder", "link to <target>" or the
// file's text.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keyed by path relative to `dir`, so two snapshots of the same folder compare equal only when
  // every path and content match.
  std::map<std::string, std::string> seen;
  // The recursive iterator does not descend through directory symlinks by default, so a link is
  // recorded once as a link.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string rel = entry.path().lexically_relative(dir).string();
    // Tested before is_directory, which follows links: a link to a folder is recorded as a link,
    // not as a folder.
    if (entry.is_symlink())
      seen[rel] = "link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      seen[rel] = "folder";
    else
      seen[rel] = read(entry.path());
  }
  return seen;
}

// The application in a folder of the user's that holds other files too
// (~/bin, the downloads folder): those are the user's, not the package's.
class UpdateInASharedFolder : public Update {
 protected:
  // Besides the application, the folder holds user files at the top, beside the service and in a
  // subfolder, a file named zz-in-the-way and a symlink "latest" to notes.txt.
  fs::path shared_app(const std::string& name) const {
    fs::path dir = installed_app("shared-" + name);
    write(dir / "notes.txt", "the user's notes");
    write(dir / "bin" / "readme.txt", "beside the service");
    write(dir / "projects" / "plan.md", "a plan");
    write(dir / "zz-in-the-way", "a file of the user's");
    fs::create_symlink("notes.txt", dir / "latest");
    return dir;
  }

  // A package with the application and `extra` files (path, text).
  upd::Package publish_with(const std::string& name, const std::vector<std::pair<std::string, std::string>>& extra) {
    // Built like publish() but with extra files written into the application folder before it is
    // packed and signed.
    fs::path app = root / ("pkg-" + name);
    make_app(app, "new");
    for (const auto& [path, text] : extra) write(app / path, text);
    auto p = quillon::update_fixture::publish(app, site, name, base_url, root, "key", "quillon new");
    return upd::Package{p.url, p.signature, p.size};
  }
};

// Only quillon and bin/Quillon.Api.exe may change; every other path from before must keep its
// content, and share/quillon/icon.svg is added.
TEST_F(UpdateInASharedFolder, OnlyTheApplicationsFilesAreReplaced) {
  const fs::path app = shared_app("install");
  auto before = snapshot(app);
  auto pkg = publish_with("shared", {{"share/quillon/icon.svg", "<svg/>"}});
  auto installed = download_and_install(settings(), pkg, app);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, app / "quillon");

  auto after = snapshot(app);
  EXPECT_EQ(after["quillon"], "#!/bin/sh\necho new\n");
  EXPECT_EQ(after["share/quillon/icon.svg"], "<svg/>");
  for (const auto& [path, content] : before) {
    if (path != "quillon" && path != "bin/Quillon.Api.exe") {
      EXPECT_EQ(after[path], content) << path;
    }
  }
  // Three new paths: the folder share, the folder share/quillon and the icon file.
  EXPECT_EQ(after.size(), before.size() + 3) << "share, share/quillon and the icon are all that is new";
  // The staging folder is gone after a successful install too.
  for (const auto& entry : fs::directory_iterator(app.parent_path()))
    EXPECT_EQ(entry.path().filename(), "stage") << "left behind: " << entry.path();
}

TEST_F(UpdateInASharedFolder, AFailedInstallChangesNothing) {
  // Overwritten at offset 20 below like the tampered package in the earlier test, so it fails at
  // the signature check.
  auto tampered = publish_with("shared-tampered", {});
  {
    std::fstream f(site / "shared-tampered.tar.gz", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.put('\x55');
  }
  // Its folders and files are placed in name order: the application and a
  // new folder first, then a folder where the user has a file.
  auto blocked = publish_with("shared-blocked", {{"share/icon.svg", "<svg/>"}, {"zz-in-the-way/x", "x"}});
  struct Case {
    const char* what;
    upd::Package package;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"a tampered package", tampered, std::string(ms::kBadSignature)},
           {"a package whose folder meets a file of the user's", blocked,
            "could not install the update: zz-in-the-way is in the way of the update"},
       }) {
    SCOPED_TRACE(c.what);
    // A fresh shared folder per case, so the second case does not start from what the first left.
    const fs::path app = shared_app(std::string("failed-") + c.what);
    const auto before = snapshot(app);
    auto installed = download_and_install(settings(), c.package, app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    // Whatever the install placed before it met zz-in-the-way must be gone again: the whole tree,
    // links included, matches the snapshot taken before.
    EXPECT_EQ(snapshot(app), before);
    expect_untouched(app);
  }
}

// Signed packages that cannot be installed: the text says what is wrong and
// names no local folder.
TEST_F(Update, SignedPackagesThatCannotBeInstalledAreRefused) {
  // Entries given as name and content; a tar made by hand, since "bin" as a
  // file beside "bin/…" cannot come from a folder.
  auto signed_package = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The entry names and contents go straight into Python string literals in the generated
    // script; every entry gets mode 0755.
    fs::path file = site / (name + ".tar.gz");
    std::string script = "import io, sys, tarfile\nt = tarfile.open(sys.argv[1], 'w:gz')\n";
    for (const auto& [entry, content] : entries)
      script += "i = tarfile.TarInfo('" + entry + "'); d = b'" + content +
                "'; i.size = len(d); i.mode = 0o755; t.addfile(i, io.BytesIO(d))\n";
    script += "t.close()\n";
    write(root / "make_tar.py", script);
    run("/usr/bin/python3 " + (root / "make_tar.py").string() + " " + file.string());
    // Signed with the suite's trusted key, so each package passes the signature check and fails
    // only when installed.
    run("minisign -S -s " + (root / "key").string() + ".sec -m " + file.string() + " -x " + file.string() + ".minisig");
    return upd::Package{base_url + "/" + name + ".tar.gz", read(file.string() + ".minisig"),
                        static_cast<std::uint64_t>(fs::file_size(file))};
  };
  struct Case {
    const char* what;
    upd::Package package;
    std::string error;
  };
  // An archive without quillon is refused as having no executable; a file named "bin" followed by
  // an entry under bin/ cannot be written.
  for (const Case& c : std::vector<Case>{
           {"no application in it", signed_package("empty", {{"README", "nothing to run"}}),
            "could not install the update: the package holds no executable quillon"},
           {"an entry that cannot be written",
            signed_package("blocked", {{"quillon", "#!/bin/sh"}, {"bin", "x"}, {"bin/Quillon.Api.exe", "#!/bin/sh"}}),
            "could not install the update: an entry cannot be written: "},
       }) {
    SCOPED_TRACE(c.what);
    fs::path app = installed_app(std::string("unusable-") + c.what);
    auto installed = download_and_install(settings(), c.package, app);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    // The error must not contain the temporary root, so no local path leaks into the text.
    EXPECT_EQ(installed.error().find(root.string()), std::string::npos) << installed.error();
    expect_untouched(app);
  }
}

// What `make release` writes is what the updater finds, verifies and
// installs; without the key, or with one that does not match the build's
// public key, no manifest is written.
TEST_F(Update, ReleaseScriptOutputIsFoundAndInstalled) {
  // The build folder sits inside the served site, so the release the script writes is fetched over
  // HTTPS like any other.
  const fs::path build = site / "rel";  // served, so the manifest and the package are fetched from it
  make_app(build / "stage", "released");
  const std::string folder = base_url + "/rel/release";
  // A minimal build folder: a stage with the application and a cache holding only the endpoint and
  // public key the release script is checked against.
  write(build / "CMakeCache.txt",
        "QUILLON_UPDATE_ENDPOINT:STRING=" + folder + "/latest.json\nQUILLON_UPDATE_PUBKEY:STRING=" + pubkey + "\n");
  const std::string key = read(root / "key.sec");
  struct Case {
    const char* what;
    std::optional<std::string> signing_key;
    std::string refusal;  // empty: a release is made
  };
  // The signing key is accepted as the key file's text or as its Base64; no key, or one not
  // matching the build's public key, must stop the script.
  for (const Case& c : std::vector<Case>{
           {"the key's text", key, ""},
           {"the key as Base64", base64(key), ""},
           {"no key", std::nullopt, "QUILLON_SIGNING_KEY is not set"},
           {"a key the build does not trust", read(root / "other.sec"), "does not match QUILLON_UPDATE_PUBKEY"},
       }) {
    SCOPED_TRACE(c.what);
    // Removed before each case, so a manifest from a successful case cannot satisfy a refusal
    // case.
    fs::remove_all(build / "release");
    if (c.signing_key)
      setenv("QUILLON_SIGNING_KEY", c.signing_key->c_str(), 1);
    else
      unsetenv("QUILLON_SIGNING_KEY");
    setenv("QUILLON_RELEASE_NOTES", "first release", 1);
    const fs::path err = root / "release.err";
    // QUILLON_RELEASE_SCRIPT is a string literal joined to "bash " at compile time; stdout is
    // dropped and stderr kept for the refusal text.
    const int status =
        std::system(("bash " QUILLON_RELEASE_SCRIPT " " + build.string() + " >/dev/null 2>" + err.string()).c_str());
    // Unset right after the run so neither the next case nor a later test inherits the key or the
    // notes.
    unsetenv("QUILLON_SIGNING_KEY");
    unsetenv("QUILLON_RELEASE_NOTES");
    if (!c.refusal.empty()) {
      EXPECT_NE(status, 0);
      EXPECT_NE(read(err).find(c.refusal), std::string::npos) << read(err);
      EXPECT_FALSE(fs::exists(build / "release" / "latest.json"));
      continue;
    }
    ASSERT_EQ(status, 0) << read(err);
    upd::Settings s = settings("rel/release/latest.json");
    // With the default 0.1.2082 the release would equal the running version and nothing would be
    // offered.
    s.current_version = "0.1.2081";  // the release carries the running version
    auto found = upd::check(s, {});
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version.text, "0.1.2082");
    EXPECT_EQ((*found)->notes, "first release");
    EXPECT_TRUE((*found)->package.url.starts_with(folder + "/quillon-0.1.2082-")) << (*found)->package.url;
    fs::path app = installed_app(std::string("release-") + c.what);
    auto installed = download_and_install(s, (*found)->package, app);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read(app / "quillon"), "#!/bin/sh\necho released\n");
    EXPECT_TRUE(fs::exists(app / "bin" / "Quillon.Api.exe"));
  }
}

// Staging folders beside the application that no running process holds are
// stale: left by a run that ended during its install, or by an older version.
// One that a running instance installs from stays.
TEST(UpdateStaging, OnlyFoldersNoRunningProcessHoldsAreRemovedAsStale) {
  char tmpl[] = "/tmp/quillon-staging-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path app = root / "stage";
  make_app(app, "old");
  // Each child stages an update; the first then waits until it is told to
  // end, the second ends at once (no clean-up runs at _exit).
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  int staged[2];
  ASSERT_EQ(pipe(staged), 0);
  auto stage_in_child = [&](bool wait) {
    const pid_t pid = fork();
    if (pid == 0) {
      auto staging = upd::Staging::create(app);
      // The child writes a package into its staging folder, so the folder is in the middle of an
      // install when cleanup runs.
      if (staging) write(staging->package(), "package");
      const std::string dir = staging ? staging->dir().string() + "\n" : "\n";
      (void)!::write(staged[1], dir.data(), dir.size());
      char c;
      if (wait) (void)!::read(go[0], &c, 1);
      // _exit skips destructors and at-exit handlers, so the ending child leaves its staging
      // folder on disk.
      _exit(0);
    }
    std::string dir;
    // Blocks until the child has written its line, so the staging folder exists before
    // stage_in_child returns.
    for (char c; ::read(staged[0], &c, 1) == 1 && c != '\n';) dir += c;
    return std::pair{pid, fs::path(dir)};
  };
  const auto [installing, held] = stage_in_child(true);
  const auto [ended, left] = stage_in_child(false);
  // Waits for the second child so its folder belongs to no running process when cleanup runs.
  waitpid(ended, nullptr, 0);
  ASSERT_FALSE(held.empty());
  ASSERT_FALSE(left.empty());
  // A name in the staging form with a six-character suffix that no process ever created or held.
  const fs::path older = root / ".stage-update-AbC123";  // never locked by anyone
  fs::create_directories(older / "app");
  // This process's own staging, which cleanup must keep while the process runs.
  auto ours = upd::Staging::create(app);
  ASSERT_TRUE(ours) << ours.error();
  // Names outside the pattern: a seven-character suffix, another prefix and no leading dot; none
  // may be removed.
  const fs::path others[] = {root / ".stage-update-toolong", root / ".other-update-AbC123",
                             root / "stage-update-AbC123"};
  for (const auto& other : others) fs::create_directories(other);

  // Removes only the staging folder of the ended child and the older one; the waiting child's and
  // this process's stay.
  upd::remove_stale_staging(app);
  EXPECT_TRUE(fs::exists(held / "package.tar.gz")) << "the running install lost its package";
  EXPECT_TRUE(fs::exists(ours->dir()));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(older));
  for (const auto& other : others) EXPECT_TRUE(fs::exists(other)) << other;
  EXPECT_EQ(read(app / "quillon"), "#!/bin/sh\necho old\n");

  // Once its owner has ended, the folder is stale too.
  (void)!::write(go[1], "x", 1);
  waitpid(installing, nullptr, 0);
  upd::remove_stale_staging(app);
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::exists(ours->dir()));
  for (int fd : {go[0], go[1], staged[0], staged[1]}) ::close(fd);
  fs::remove_all(root);
}

TEST(UpdateRelaunch, TheNewExecutableStartsWhenTheProcessExits) {
  char tmpl[] = "/tmp/quillon-relaunch-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  fs::path marker = dir / "relaunched";
  // The script writes its shell's process id, $$, so the marker shows which process ran it.
  write(dir / "quillon", "#!/bin/sh\necho $$ > " + marker.string() + "\n");
  fs::permissions(dir / "quillon", fs::perms::owner_all);
  pid_t child = fork();
  if (child == 0) {
    // std::exit, not _exit, so the at-exit relaunch runs.
    upd::relaunch_at_exit(dir / "quillon");
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The status waitpid reports is the script's, since it ran in the child's process.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Same process: exec, not a second instance beside the old one.
  EXPECT_EQ(read(marker), std::to_string(child) + "\n");
  fs::remove_all(dir);
}

}  // namespace
