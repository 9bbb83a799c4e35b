/*
 * Starts a program in a forked child with its descriptors, limits and user arranged, and gathers
 * what it prints and how it ends. run_binary joins the steps: spawn_binary hands over the pipe
 * ends, a poll loop feeds and drains them until all are closed, and wait_binary then reaps the
 * child. A caller that spawns by itself owns those descriptors and has to wait for the child. A
 * failed open, chdir, exec or change of user in the child shows only as exit status 126 or 127.
 */
#include "processes.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "names/paths.h"

namespace torvane {

SpawnedBinary spawn_binary(const std::string& directory, const std::vector<std::string>& arguments,
                           const BinaryOptions& options) {
  int output[2], errors[2] = {-1, -1}, input[2] = {-1, -1};
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  if (options.capture_errors && pipe(errors) != 0) throw std::runtime_error("pipe failed");
  if (options.input && pipe(input) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words = {options.binary.value_or(TORVANE_BINARY)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // argv points into the strings of `words`, so `words` may not change between here and execv.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Looked up before the fork; a user without a passwd entry gets the group of the same number.
  gid_t group = 0;
  if (options.user) {
    const passwd* entry = getpwuid(*options.user);
    group = entry != nullptr ? entry->pw_gid : static_cast<gid_t>(*options.user);
  }

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (options.output_path) {
      // No O_CREAT, so the file must exist. A relative path counts from the test's directory,
      // since chdir comes later.
      int fd = open(options.output_path->c_str(), O_WRONLY);
      if (fd < 0) _exit(127);
      dup2(fd, STDOUT_FILENO);
      close(fd);
    } else {
      dup2(output[1], STDOUT_FILENO);
    }
    if (options.capture_errors) dup2(errors[1], STDERR_FILENO);
    if (options.input) dup2(input[0], STDIN_FILENO);
    // The originals go once duplicated: a child that kept the write end of its own input pipe
    // would never see that input end.
    for (int fd : {output[0], output[1], errors[0], errors[1], input[0], input[1]}) {
      if (fd >= 0) close(fd);
    }
    // An ignored signal stays ignored across exec, and run_binary ignores SIGPIPE in the test.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signal_number, SIG_DFL);
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("LC_ALL", options.locale.c_str(), 1);
    if (options.file_size_limit) {
      rlimit limit{*options.file_size_limit, *options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.cpu_seconds) {
      rlimit limit{*options.cpu_seconds, *options.cpu_seconds};
      setrlimit(RLIMIT_CPU, &limit);
    }
    if (options.address_space) {
      rlimit limit{*options.address_space, *options.address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.umask_value) umask(*options.umask_value);
    // The user goes last: once setuid has given up root, the groups could no longer be changed.
    if (options.user) {
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*options.user) != 0)
        _exit(126);
    }
    if (options.close_input_and_output) {
      close(STDIN_FILENO);
      close(STDOUT_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent drops the child's ends; while it held a write end, reading the output would never
  // reach its end.
  close(output[1]);
  if (errors[1] >= 0) close(errors[1]);
  if (input[0] >= 0) close(input[0]);
  return SpawnedBinary{child, output[0], errors[0], input[1]};
}

std::optional<uid_t> unprivileged_user(const std::string& binary, std::string* why_not) {
  *why_not = "";
  if (geteuid() != 0) {
    *why_not = "not running as root, so no other user to switch to";
    return std::nullopt;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    *why_not = "no user 'nobody' on this machine";
    return std::nullopt;
  }
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  // The switch is tried in a child because setuid from root cannot be undone, and the test must
  // stay root.
  pid_t child = fork();
  if (child == 0) {
    bool ok = setgroups(0, nullptr) == 0 && setgid(group) == 0 && setuid(user) == 0 &&
              access(binary.c_str(), X_OK) == 0;
    _exit(ok ? 0 : 1);
  }
  if (child < 0 || wait_binary(child) != 0) {
    *why_not = "user 'nobody' cannot run " + binary;
    return std::nullopt;
  }
  return user;
}

// Without root the program runs where it lies, as the current user. With root, nothing is returned
// only after the copy has been run once with --version.
std::optional<std::string> run_as_unprivileged(const std::string& binary, const TempDir& bin,
                                               BinaryOptions& options) {
  options.binary = binary;
  if (geteuid() != 0) return std::nullopt;
  chmod(bin.path().c_str(), 0755);
  options.binary = bin.file(last_component(binary));
  write_file(*options.binary, read_file(binary));
  chmod(options.binary->c_str(), 0755);
  std::string why_not;
  options.user = unprivileged_user(*options.binary, &why_not);
  if (!options.user) return "running as root, and " + why_not;
  // A program linked with a shared library that lies where that user may
  // not read, such as a package's build under /root, cannot start as them.
  BinaryOptions trial = options;
  // Set on the copy alone, so the caller's options keep their own choice; the errors go into the
  // reason.
  trial.capture_errors = true;
  const BinaryRun started = run_binary(bin.path(), {"--version"}, trial);
  // 127 comes from a failed exec, and also from the dynamic loader when a library cannot be
  // loaded.
  if (started.status == 127)
    return "the copy cannot start as an unprivileged user here: " + started.errors;
  return std::nullopt;
}

int wait_binary(pid_t pid) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return wait_status;
}

// Looks every 10 ms, 100 times for each second, so 0 seconds gives nothing without a look. A
// status returned means the child is reaped, and wait_binary must not follow.
std::optional<int> ended_within(pid_t pid, int seconds) {
  for (int wait = 0; wait < seconds * 100; ++wait) {
    int wait_status = 0;
    if (waitpid(pid, &wait_status, WNOHANG) == pid) return wait_status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

BinaryRun run_binary(const std::string& directory, const std::vector<std::string>& arguments,
                     const BinaryOptions& options) {
  // A child that stops reading its input must not end the test.
  if (options.input) signal(SIGPIPE, SIG_IGN);
  SpawnedBinary spawned = spawn_binary(directory, arguments, options);
  BinaryRun run;
  // Feeds standard input and drains both outputs at once, so that a child
  // blocked on one pipe never waits for the test blocked on another.
  const Bytes no_input;
  const Bytes& input = options.input ? *options.input : no_input;
  size_t fed = 0;
  // POLLOUT promises only some room. A blocking write of a large input would hold the test here
  // while the child may be stuck on a full output pipe.
  if (spawned.input_fd >= 0) fcntl(spawned.input_fd, F_SETFL, O_NONBLOCK);
  if (spawned.input_fd >= 0 && input.empty()) {
    close(spawned.input_fd);
    spawned.input_fd = -1;
  }
  char chunk[65536];
  while (spawned.output_fd >= 0 || spawned.error_fd >= 0 || spawned.input_fd >= 0) {
    pollfd watched[3];
    nfds_t count = 0;
    if (spawned.output_fd >= 0) watched[count++] = {spawned.output_fd, POLLIN, 0};
    if (spawned.error_fd >= 0) watched[count++] = {spawned.error_fd, POLLIN, 0};
    if (spawned.input_fd >= 0) watched[count++] = {spawned.input_fd, POLLOUT, 0};
    if (poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Any event counts, not just POLLIN: a pipe whose writer has gone may report POLLHUP alone,
      // and the read below then finds the end and closes it.
      if (watched[i].revents == 0) continue;
      const int fd = watched[i].fd;
      if (fd == spawned.input_fd) {
        ssize_t put = write(fd, input.data() + fed, input.size() - fed);
        if (put > 0) fed += static_cast<size_t>(put);
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) {
          close(fd);  // done, or the child stopped reading
          spawned.input_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fd);
        (fd == spawned.output_fd ? spawned.output_fd : spawned.error_fd) = -1;
        continue;
      }
      (fd == spawned.output_fd ? run.output : run.errors).append(chunk, static_cast<size_t>(got));
    }
  }
  const int wait_status = wait_binary(spawned.pid);
  // Death by a signal, such as SIGXFSZ past the file size limit, gives -1.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

}  // namespace torvane
