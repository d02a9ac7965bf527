// Starts the program in the conditions a test asks for, and collects what it did.
#include "tests/e2e/launch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace e2e {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The program ends in milliseconds, under strace or the emulator in well
// under a second: one still running after this waits or retries where it
// should have ended.
constexpr seconds TIME_LIMIT{10};
// How long a pipe that is read late stays full: the program has written,
// or tried to, long before.
constexpr milliseconds READ_LATE_AFTER{200};

// The number comes from errno, so call this straight after the failed call, before anything else
// can overwrite it.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Opens the file anew by name, so reading starts at the first byte wherever the child's descriptor
// left its offset. An empty file gives an empty string.
std::string read_file(const std::string& path) {
  const std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void set_non_blocking(int fd, bool non_blocking) {
  const int flags = fcntl(fd, F_GETFL); // NOLINT(cppcoreguidelines-pro-type-vararg)
  const int wanted = non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is variadic
  if (flags < 0 || fcntl(fd, F_SETFL, wanted) != 0)
    fail("fcntl");
}

// Writes into a pipe until it has no room for a single byte more, and
// returns how much that took: its capacity, whatever the system made it.
std::size_t fill(int write_end) {
  set_non_blocking(write_end, true);
  const std::string page(4096, '.');
  std::size_t filled = 0;
  // A page at a time while a page goes in whole, then byte by byte.
  for (const std::size_t size : {page.size(), std::size_t{1}}) {
    for (;;) {
      const ssize_t n = write(write_end, page.data(), size);
      if (n < 0 && errno == EAGAIN)
        break;
      if (n < 0)
        fail("filling a pipe");
      filled += static_cast<std::size_t>(n);
    }
  }
  return filled;
}

std::string read_available(int fd) {
  std::string text;
  std::array<char, 4096> chunk;
  set_non_blocking(fd, true);
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n <= 0)
      return text;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

// One standard stream of the child: what it gets as its descriptor, and how
// to read back what it wrote.
class Endpoint {
public:
  Endpoint(Connection connection, const char* name) : connection_(connection) {
    switch (connection) {
    case Connection::FILE: {
      path_ = std::string(P_tmpdir) + "/hello-e2e-" + name + "-XXXXXX"; // NOLINT
      child_fd_ = mkostemp(path_.data(), O_CLOEXEC);
      if (child_fd_ < 0)
        fail("mkostemp");
      break;
    }
    case Connection::CLOSED:
      break;
    case Connection::BROKEN_PIPE: {
      std::array<int, 2> ends;
      if (pipe2(ends.data(), O_CLOEXEC) != 0)
        fail("pipe2");
      close(ends[0]);
      child_fd_ = ends[1];
      break;
    }
    case Connection::FULL_DEVICE:
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
      child_fd_ = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (child_fd_ < 0)
        fail("open /dev/full");
      break;
    case Connection::TERMINAL:
      if (openpty(&reader_fd_, &child_fd_, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
      break;
    case Connection::READ_ONLY:
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
      child_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (child_fd_ < 0)
        fail("open /dev/null");
      break;
    case Connection::NO_ACCESS:
      // Linux's mode for descriptors that only take ioctl calls.
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
      child_fd_ = open("/dev/null", O_ACCMODE | O_CLOEXEC);
      if (child_fd_ < 0)
        fail("open /dev/null in access mode 3");
      break;
    case Connection::PIPE:
    case Connection::FULL_PIPE:
    case Connection::LATE_PIPE: {
      std::array<int, 2> ends;
      if (pipe2(ends.data(), O_CLOEXEC) != 0)
        fail("pipe2");
      reader_fd_ = ends[0];
      child_fd_ = ends[1];
      if (connection != Connection::PIPE)
        filled_ = fill(child_fd_);
      // The program's end shares the open file description, and so whether
      // it blocks.
      if (connection == Connection::LATE_PIPE)
        set_non_blocking(child_fd_, false);
      break;
    }
    }
  }

  ~Endpoint() {
    if (child_fd_ >= 0)
      close(child_fd_);
    if (reader_fd_ >= 0)
      close(reader_fd_);
    if (!path_.empty())
      unlink(path_.c_str());
  }

  // An endpoint owns its descriptors and its temporary file; a copy would close and unlink them a
  // second time.
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Only CLOSED leaves child_fd_ at -1. The target must then be closed explicitly, or the child
  // would inherit the test runner's own stream. The duplicate made by dup2 lacks close-on-exec, so
  // it survives into the program.
  void connect(posix_spawn_file_actions_t& actions, int target) const {
    if (child_fd_ < 0)
      posix_spawn_file_actions_addclose(&actions, target);
    else
      posix_spawn_file_actions_adddup2(&actions, child_fd_, target);
  }

  // Call while the child runs, once it has had the time to write: makes
  // room in a pipe that is read late, taking what it holds.
  void read_late() {
    if (connection_ == Connection::LATE_PIPE)
      read_late_ = read_available(reader_fd_);
  }

  // Call after the child has ended.
  std::string collect() const {
    if (connection_ == Connection::FILE)
      return read_file(path_);
    if (reader_fd_ < 0)
      return {};
    const std::string held = read_late_ + read_available(reader_fd_);
    return held.substr(filled_);
  }

private:
  Connection connection_;
  int child_fd_ = -1;
  // The terminal's master side, or the pipe's reading end.
  int reader_fd_ = -1;
  std::string path_;
  // What the pipe held before the start, and what read_late took of it.
  std::size_t filled_ = 0;
  std::string read_late_;
};

// True once the process that `pidfd` refers to has ended, false if it is
// still running after `limit`.
bool ends_within(int pidfd, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ended{.fd = pidfd, .events = POLLIN, .revents = 0};
    const int ready = poll(&ended, 1, static_cast<int>(std::max(left.count(), 0L)));
    if (ready >= 0)
      return ready > 0;
    if (errno != EINTR)
      fail("poll");
  }
}

std::string program_path;
std::string emulator_path;

} // namespace

std::string_view name_of(Connection connection) {
  switch (connection) {
  case Connection::FILE:
    return "a file";
  case Connection::CLOSED:
    return "closed";
  case Connection::BROKEN_PIPE:
    return "a pipe without reader";
  case Connection::FULL_DEVICE:
    return "/dev/full";
  case Connection::TERMINAL:
    return "a terminal";
  case Connection::READ_ONLY:
    return "open for reading only";
  case Connection::NO_ACCESS:
    return "open for neither reading nor writing";
  case Connection::PIPE:
    return "a pipe";
  case Connection::FULL_PIPE:
    return "a full non-blocking pipe";
  case Connection::LATE_PIPE:
    return "a full pipe, read late";
  }
  return "?";
}

void set_program(std::string program, std::string emulator) {
  program_path = std::move(program);
  emulator_path = std::move(emulator);
}

// Throws if set_program() has not yet named a program, so a forgotten option fails each launch
// with a clear message.
std::vector<std::string> program_command() {
  if (program_path.empty())
    throw std::runtime_error("no program to test: pass --program=PATH");
  if (!emulator_path.empty())
    return {emulator_path, program_path};
  return {program_path};
}

bool is_emulated() {
  return !emulator_path.empty();
}

Outcome run(const Launch& launch) {
  Endpoint out(launch.out, "out");
  Endpoint err(launch.err, "err");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  out.connect(actions, STDOUT_FILENO);
  err.connect(actions, STDERR_FILENO);

  // The program must cope with the default dispositions, whatever ours are.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  posix_spawnattr_setsigmask(&attributes, &unblocked);
  // A process group of its own, named by its id, which the time limit ends
  // whole: a wrapper and the program under it.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> command = launch.wrapper;
  for (const auto& part : program_command())
    command.push_back(part);
  command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (auto& part : command)
    argv.push_back(part.data());
  argv.push_back(nullptr);

  // Ours, less the variables the launch sets anew.
  std::vector<std::string> environment_text = launch.environment;
  for (char* const* entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited(*entry);
    const auto name = inherited.substr(0, inherited.find('=') + 1);
    const bool replaced =
        std::ranges::any_of(launch.environment, [&](const std::string& set) {
          return set.starts_with(name);
        });
    if (!replaced)
      environment_text.emplace_back(inherited);
  }
  std::vector<char*> envp;
  envp.reserve(environment_text.size() + 1);
  for (auto& entry : environment_text)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawn_error =
      posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) {
    errno = spawn_error;
    fail("posix_spawnp " + command.front());
  }
  // Not yet waited for, the child keeps its id: pidfd_open names it. (By its
  // number: Debian 12's C library declares its wrapper for C only.)
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): syscall is variadic
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    fail("pidfd_open");
  }
  if (launch.out == Connection::LATE_PIPE || launch.err == Connection::LATE_PIPE) {
    ends_within(pidfd, READ_LATE_AFTER);
    out.read_late();
    err.read_late();
  }
  const bool ended = ends_within(pidfd, TIME_LIMIT);
  close(pidfd);
  if (!ended)
    kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      fail("waitpid");
  }
  if (!ended) {
    throw std::runtime_error(program_path + ", standard output " +
                             std::string(name_of(launch.out)) + ", standard error " +
                             std::string(name_of(launch.err)) + ": still running after " +
                             std::to_string(TIME_LIMIT.count()) +
                             " s, so killed: it waits or retries where it should end");
  }

  Outcome outcome;
  outcome.out = out.collect();
  outcome.err = err.collect();
  if (WIFEXITED(status))
    outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    outcome.signal = WTERMSIG(status);
  return outcome;
}

} // namespace e2e
