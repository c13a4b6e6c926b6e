/*
 * Tests how the host supervises its back-end child, using a fake back end that writes a report of
 * what it inherited. Each fixture test gets its own temp folder, and the report path reaches the
 * child through the environment it inherits; wait_for_report reads that report to check the
 * child's arguments, descriptors, environment and working directory. kill_backend is checked
 * stopping a child once, from two threads, after the child has already exited, and not at all when
 * the state is only dropped. Other tests check the text of failed starts, that the child dies with
 * a killed host, and the pure rules on_backend_exit, start_failed_message, last_line and
 * says_it_listens.
 */
#include "lib/backend_process.h"
#include "shell/app.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace quillon_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Path of the fake back end, fixed at build time by the QUILLON_FAKE_BACKEND macro.
const fs::path kFake = QUILLON_FAKE_BACKEND;

class Supervisor : public testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep separate runs and separate tests from sharing a folder or report,
    // and remove_all clears whatever an aborted earlier run left behind.
    dir_ = fs::temp_directory_path() / ("quillon-supervisor-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    report_ = dir_ / "report";
    // The child inherits the environment, so this is how the fake learns where to write; MODE is
    // cleared so no test inherits another's mode.
    setenv("FAKE_BACKEND_REPORT", report_.c_str(), 1);
    unsetenv("FAKE_BACKEND_MODE");
  }
  void TearDown() override {
    // All three variables are cleared so later tests, including the SupervisorRules ones, start
    // from a clean environment.
    unsetenv("FAKE_BACKEND_REPORT");
    unsetenv("FAKE_BACKEND_MODE");
    unsetenv("FAKE_BACKEND_MARK");
    fs::remove_all(dir_);
  }

  // The fake's report, once it is complete.
  std::map<std::string, std::string> wait_for_report() {
    // Polls up to 500 times at 10 ms, about 5 s, reparsing the whole file each pass as "key value"
    // lines split at the first space, so "fds 0 1 2" gives fields["fds"] == "0 1 2" and a line
    // with no space gives an empty value; the report counts as complete only once it has a "mark"
    // key.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(report_);
      std::map<std::string, std::string> fields;
      std::string line;
      while (std::getline(in, line)) {
        auto space = line.find(' ');
        fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
      }
      if (fields.contains("mark")) return fields;
      std::this_thread::sleep_for(10ms);
    }
    // On timeout the empty map makes each later lookup yield "", so the EXPECTs fail instead of
    // the test crashing.
    ADD_FAILURE() << "the fake back end wrote no report";
    return {};
  }

  // Signal 0 only checks that the pid exists; an unreaped zombie still counts as alive.
  static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

  fs::path dir_;
  fs::path report_;
};

TEST_F(Supervisor, ChildGetsNoArgumentsTheEnvironmentAndOnlyTheStandardStreams) {
  setenv("FAKE_BACKEND_MARK", "inherited", 1);
  // Opened without O_CLOEXEC, so exec would pass it on unless spawn_backend closes it; it must be
  // 3 or above, since 0 to 2 are taken.
  int stray = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(stray, 3);
  auto child = spawn_backend(kFake);
  ::close(stray);
  ASSERT_TRUE(child) << child.error();
  auto report = wait_for_report();
  // A matching pid shows the fake is the direct child; argc 1 means only the program name, and "0
  // 1 2" shows the stray descriptor was not passed on.
  EXPECT_EQ(report["pid"], std::to_string(child->pid));
  EXPECT_EQ(report["argc"], "1");
  EXPECT_EQ(report["fds"], "0 1 2");
  EXPECT_EQ(report["mark"], "inherited");
  EXPECT_EQ(report["cwd"], fs::current_path().string());

  // kill_backend is expected both to clear state.child and to reap the child, so the pid no longer
  // exists at all.
  BackendProcess state;
  state.child = *child;
  kill_backend(state);
  EXPECT_FALSE(state.child);
  EXPECT_FALSE(alive(child->pid));
}

TEST_F(Supervisor, StartStoresTheChildFoundUnderBin) {
  fs::create_directories(dir_ / "bin");
  // start_backend_from looks for bin/Quillon.Api.exe under the folder it is given, so the fake is
  // copied there under that name.
  fs::copy_file(kFake, dir_ / "bin" / "Quillon.Api.exe");
  BackendProcess state;
  start_backend_from(state, dir_);
  ASSERT_TRUE(state.child);
  auto report = wait_for_report();
  EXPECT_EQ(report["pid"], std::to_string(state.child->pid));
  // The pid is saved first, because kill_backend clears state.child.
  pid_t pid = state.child->pid;
  kill_backend(state);
  EXPECT_FALSE(alive(pid));
}

TEST_F(Supervisor, SecondStopDoesNothing) {
  auto child = spawn_backend(kFake);
  ASSERT_TRUE(child);
  BackendProcess state;
  state.child = *child;
  kill_backend(state);
  EXPECT_FALSE(state.child);
  kill_backend(state);  // finds nothing: no signal to a pid that may be reused
  EXPECT_FALSE(state.child);
  EXPECT_FALSE(alive(child->pid));
}

TEST_F(Supervisor, ConcurrentStopsEndTheChildOnce) {
  // Twenty rounds give the race between the two stops more chances to show.
  for (int round = 0; round < 20; ++round) {
    auto child = spawn_backend(kFake);
    ASSERT_TRUE(child);
    BackendProcess state;
    state.child = *child;
    {
      // Both jthreads join at the end of this block, so both stops have finished before the
      // checks.
      std::jthread a([&] { kill_backend(state); });
      std::jthread b([&] { kill_backend(state); });
    }
    EXPECT_FALSE(state.child);
    EXPECT_FALSE(alive(child->pid));
  }
}

// What waits for the service to serve is answered once it was stopped on
// purpose, since it will never serve then; and so is what asks afterwards.
TEST_F(Supervisor, WhatWaitsForTheServiceIsAnsweredOnceItIsStopped) {
  // In quiet mode the test expects the served callback never to run.
  setenv("FAKE_BACKEND_MODE", "quiet", 1);
  auto child = spawn_backend(kFake);
  ASSERT_TRUE(child) << child.error();
  BackendProcess state;
  state.child = *child;
  int served = 0, stopped = 0;
  auto wait = [&] {
    when_backend_serves(
        state, [&] { ++served; }, [&] { ++stopped; });
  };
  // A wait registered while the child still runs must not be answered yet.
  wait();
  EXPECT_EQ(stopped, 0) << "answered before the stop";
  kill_backend(state);
  EXPECT_EQ(stopped, 1);
  kill_backend(state);  // a second stop answers nothing twice
  EXPECT_EQ(stopped, 1);
  // A wait registered after the stop is answered at once, raising stopped to 2.
  wait();
  EXPECT_EQ(stopped, 2);
  EXPECT_EQ(served, 0);
  EXPECT_FALSE(alive(child->pid));
}

TEST_F(Supervisor, ChildThatAlreadyExitedIsStoppedNormally) {
  // In exit mode the fake ends on its own after writing its report.
  setenv("FAKE_BACKEND_MODE", "exit", 1);
  auto child = spawn_backend(kFake);
  ASSERT_TRUE(child);
  wait_for_report();
  // Exited and not yet reaped: a zombie until kill_backend waits for it.
  for (int i = 0; i < 500; ++i) {
    // The third field of /proc/<pid>/stat is the state letter, where Z means exited but not
    // reaped; the loop waits up to about 5 s for it and then goes on either way.
    std::ifstream stat("/proc/" + std::to_string(child->pid) + "/stat");
    std::string pid, comm, state_letter;
    stat >> pid >> comm >> state_letter;
    if (state_letter == "Z") break;
    std::this_thread::sleep_for(10ms);
  }
  BackendProcess state;
  state.child = *child;
  kill_backend(state);
  EXPECT_FALSE(state.child);
  // The /proc entry disappears only once the zombie is reaped, so this shows kill_backend waited
  // for it.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child->pid)));
}

TEST_F(Supervisor, DroppingTheStateLeavesTheChildRunning) {
  auto child = spawn_backend(kFake);
  ASSERT_TRUE(child);
  {
    BackendProcess state;
    state.child = *child;
  }
  // BackendProcess's destructor does not stop the child, so the test ends it itself.
  EXPECT_TRUE(alive(child->pid));
  ::kill(child->pid, SIGKILL);
  ::waitpid(child->pid, nullptr, 0);
}

TEST_F(Supervisor, MissingExecutableText) {
  const fs::path exe = backend_executable(dir_);
  EXPECT_EQ(exe, dir_ / "bin" / "Quillon.Api.exe");
  // Nothing exists at that path, so exec fails with ENOENT, errno 2.
  auto child = spawn_backend(exe);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(),
            "Failed to start backend at \"" + exe.string() + "\": No such file or directory (os error 2)");
  // start_failure_text escapes backslashes, quotes and newlines in the path, so C:\a "b" followed
  // by a newline becomes C:\\a \"b\"\n inside the quotes.
  EXPECT_EQ(start_failure_text("C:\\a \"b\"\n", 13),
            "Failed to start backend at \"C:\\\\a \\\"b\\\"\\n\": Permission denied (os error 13)");
}

TEST_F(Supervisor, NonExecutableFileText) {
  fs::create_directories(dir_ / "bin");
  // The file exists but lacks execute permission, so exec fails with EACCES, errno 13.
  std::ofstream(dir_ / "bin" / "Quillon.Api.exe") << "not a program";
  auto child = spawn_backend(dir_ / "bin" / "Quillon.Api.exe");
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "Failed to start backend at \"" + (dir_ / "bin" / "Quillon.Api.exe").string() +
                               "\": Permission denied (os error 13)");
}

// A host that dies without its shutdown (SIGKILL) takes the service along.
TEST_F(Supervisor, ChildDiesWithAKilledHost) {
  setenv("FAKE_BACKEND_PIDFILE", (dir_ / "pid").c_str(), 1);
  // The forked process plays the host: it spawns the back end and then pauses forever, never
  // shutting it down.
  const pid_t host = ::fork();
  if (host == 0) {
    auto child = spawn_backend(kFake);
    for (;;) pause();
  }
  auto report = wait_for_report();
  unsetenv("FAKE_BACKEND_PIDFILE");
  // The back end is a grandchild of this process, so its pid comes from its own report.
  const pid_t backend = std::stoi(report["pid"]);
  ASSERT_TRUE(alive(backend));
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  bool gone = false;
  // Polls for up to about 3 s; the back end counts as gone once its stat file can no longer be
  // read or it shows as a zombie.
  for (int i = 0; i < 300 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(backend) + "/stat");
    std::string pid, comm, letter;
    gone = !(stat >> pid >> comm >> letter) || letter == "Z";
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the service outlived its host";
  // Ends a surviving back end so the failure does not leak a process.
  if (!gone) ::kill(backend, SIGKILL);
}

TEST_F(Supervisor, CapturedStandardErrorReachesTheHost) {
  setenv("FAKE_BACKEND_MODE", "fail", 1);
  // The second argument asks for standard error to be captured, and its read end comes back as
  // stderr_fd.
  auto child = spawn_backend(kFake, true);
  ASSERT_TRUE(child);
  ASSERT_GE(child->stderr_fd, 0);
  std::string out;
  char buf[256];
  // Reads until end of file, which comes once the child has closed its end of the pipe, or until a
  // read error.
  for (ssize_t n; (n = ::read(child->stderr_fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(child->stderr_fd);
  int status = 0;
  ::waitpid(child->pid, &status, 0);
  // The reason is taken from the last line of the captured error output, and status is the raw
  // wait status.
  EXPECT_EQ(start_failed_message(last_line(out), status),
            "Quillon's service could not start: cannot listen on 127.0.0.1:5555: Address already in use");
}

TEST(SupervisorRules, ExitOfTheServiceAndItsReason) {
  using namespace std::chrono;
  struct Case {
    bool stopped, served;
    steady_clock::duration ran;
    ExitAction action;
  } cases[] = {
      {true, true, 1s, ExitAction::Ignore},     {true, true, 1h, ExitAction::Ignore},    // never after stop_backend
      {true, false, 1s, ExitAction::Ignore},    {false, true, 200ms, ExitAction::Fail},  // listened, then died at once
      {false, true, 1min, ExitAction::Restart}, {false, false, 200ms, ExitAction::Fail},
      {false, false, 1min, ExitAction::Fail},  // never listened: a late failure is still a failed start
  };
  for (const auto& c : cases)
    EXPECT_EQ(on_backend_exit(c.stopped, c.served, c.ran), c.action)
        << c.stopped << c.served << " " << duration_cast<milliseconds>(c.ran).count() << " ms";
  // last_line skips trailing blank lines, and a line of only spaces counts as blank, so "\n \n"
  // gives "".
  EXPECT_EQ(last_line("a\nsecond line\n\n"), "second line");
  EXPECT_EQ(last_line("only"), "only");
  EXPECT_EQ(last_line("\n \n"), "");
}

TEST(SupervisorRules, FailedStartNamesTheLineBeforeItListenedAndTheExitAfter) {
  const std::string listening = "Quillon.Api: listening on http://localhost:5555, data in /d";
  struct Case {
    std::string line;
    int status;
    bool served;
    std::string reason;
  } cases[] = {
      {"cannot listen on 127.0.0.1:5555: Address already in use", 1 << 8, false,
       "cannot listen on 127.0.0.1:5555: Address already in use"},
      {"", 3 << 8, false, "it ended with exit code 3"},
      {"", SIGSEGV, false, "it was ended by signal 11 (Segmentation fault)"},
      {listening, 3 << 8, true, "it ended with exit code 3"},
      {listening, SIGKILL, true, "it was ended by signal 9 (Killed)"},
      {"a later line", SIGABRT, true, "it was ended by signal 6 (Aborted)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(start_failed_message(c.line, c.status, c.served), "Quillon's service could not start: " + c.reason)
        << c.line;
}

// The rule the test fixtures use for the real service: its own line naming the port.
TEST(SupervisorRules, OnlyTheServicesListeningLineSaysItServes) {
  EXPECT_TRUE(says_it_listens("starting\nQuillon.Api: listening on http://localhost:5555, data in /d\n"));
  // The port must match exactly, so 55555 and 5556 are both rejected, and a "cannot listen" line
  // never counts.
  for (const char* other : {"", "Quillon.Api: cannot listen on 127.0.0.1:5555: Address already in use",
                            "Quillon.Api: listening on http://localhost:55555, data in /d",
                            "Quillon.Api: listening on http://localhost:5556, data in /d"})
    EXPECT_FALSE(says_it_listens(other)) << other;
}

TEST(ManagedState, IsNamedByItsFullTypeName) {
  // The text of a lookup before registration names the type like this.
  EXPECT_EQ(quillon::shell::type_name(typeid(BackendProcess)), "quillon_lib::BackendProcess");
}

class SupervisorDeath : public Supervisor {
 protected:
  void SetUp() override {
    // The threadsafe style re-executes the test binary for each death statement and runs SetUp
    // again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Supervisor::SetUp();
  }
};

TEST_F(SupervisorDeath, FailedStartEndsTheProcessWithItsText) {
  // The death test runs in a fresh process: a fixed folder keeps the text fixed.
  BackendProcess state;
  // The re-executed process has a different pid and so a different dir_, which is why the path is
  // a fixed folder.
  EXPECT_DEATH(start_backend_from(state, fs::path("/nonexistent/quillon")),
               testing::HasSubstr("Failed to start backend at \"/nonexistent/quillon/bin/Quillon.Api.exe\": "
                                  "No such file or directory (os error 2)"));
  // When the resource directory itself could not be found, the error is reported with a "resource
  // dir not found: " prefix.
  EXPECT_DEATH(start_backend_from(state, std::unexpected("No such file or directory (os error 2)")),
               testing::HasSubstr("resource dir not found: No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace quillon_lib
