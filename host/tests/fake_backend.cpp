// Stands in for Quillon.Api.exe. It reads its instructions from the
// environment it inherits from the host:
//   FAKE_BACKEND_REPORT   write "pid", "argc", "cwd", "fds" and "mark" lines there
//   FAKE_BACKEND_PIDFILE  write the pid there
//   FAKE_BACKEND_MODE     "exit": end at once; "fail": a failed start's line on
//                         standard error, exit code 1; "listen-then-exit": say
//                         it listens, exit code 3 soon after; "quiet": never
//                         say it listens; otherwise say it listens (as the
//                         service does once its port is open, without opening
//                         it) and wait for a signal
//   FAKE_BACKEND_MARK     echoed in the report (shows the environment arrived)

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char**) {
  // Before anything opens a descriptor of its own.
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      int fd = -1;
      const char* name = e->d_name;
      if (std::from_chars(name, name + std::strlen(name), fd).ec != std::errc{}) continue;
      if (fd != dirfd(dir)) fds.push_back(fd);
    }
    closedir(dir);
  }
  if (const char* pidfile = std::getenv("FAKE_BACKEND_PIDFILE")) std::ofstream(pidfile) << getpid() << "\n";
  if (const char* report = std::getenv("FAKE_BACKEND_REPORT")) {
    std::ofstream out(report);
    char cwd[4096] = "";
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    const char* mark = std::getenv("FAKE_BACKEND_MARK");
    out << "pid " << getpid() << "\nargc " << argc << "\ncwd " << cwd << "\nfds";
    for (int fd : fds) out << " " << fd;
    out << "\nmark " << (mark ? mark : "") << "\n";
  }
  const char* mode = std::getenv("FAKE_BACKEND_MODE");
  if (mode && std::string(mode) == "exit") return 0;
  if (mode && std::string(mode) == "fail") {
    std::fputs("starting\ncannot listen on 127.0.0.1:5555: Address already in use\n", stderr);
    return 1;
  }
  if (!mode || std::string(mode) != "quiet")
    std::fputs("Quillon.Api: listening on http://localhost:5555, data in /nowhere\n", stderr);
  if (mode && std::string(mode) == "listen-then-exit") {
    usleep(300 * 1000);
    return 3;
  }
  for (;;) pause();
}
