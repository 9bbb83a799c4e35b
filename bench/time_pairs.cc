// Times two commands as whole processes, in turn, A B A B ..., so that a
// drift in the machine's speed falls on both alike: each run from fork to
// the end of wait4, its processor time (user and system) as the kernel
// accounts it for the child. Prints one line of medians, in milliseconds,
// and the medians of the ratios A/B taken pair by pair:
//
//   A_WALL A_CPU B_WALL B_CPU RATIO_WALL RATIO_CPU
//
// usage: time_pairs ROUNDS OUT_A COMMAND_A... -- OUT_B COMMAND_B...
//   OUT is where each run's output goes, a new file every run: FILE for
//   standard output, removed before the run; - for standard output to
//   /dev/null; +FILE for a file that the command writes itself, removed
//   before the run, standard output to /dev/null. Standard input is
//   /dev/null; standard error is kept. One run of each comes first,
//   untimed.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string output;
  std::vector<char*> arguments;  // null-terminated
};

struct Run {
  double wall_ms = 0, cpu_ms = 0;
};

double milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// Runs `command` once; exits the benchmark when it cannot be run or fails.
Run run(const Command& command) {
  const bool to_null = command.output == "-" || command.output[0] == '+';
  if (command.output != "-") unlink(command.output.c_str() + (command.output[0] == '+' ? 1 : 0));
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("time_pairs: fork");
    std::exit(1);
  }
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = to_null ? open("/dev/null", O_WRONLY)
                               : open(command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0) _exit(126);
    execvp(command.arguments[0], command.arguments.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("time_pairs: wait4");
    std::exit(1);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "time_pairs: %s failed (status %d)\n", command.arguments[0],
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::exit(1);
  }
  Run timed;
  timed.wall_ms = static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 +
                  static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
  timed.cpu_ms = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
  return timed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
  Command commands[2];
  int which = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0 && which == 0) {
      which = 1;
      continue;
    }
    if (commands[which].output.empty()) {
      commands[which].output = argv[i];
    } else {
      commands[which].arguments.push_back(argv[i]);
    }
  }
  if (rounds < 1 || which != 1 || commands[0].arguments.empty() || commands[1].arguments.empty()) {
    std::fprintf(stderr, "usage: time_pairs ROUNDS OUT_A COMMAND_A... -- OUT_B COMMAND_B...\n");
    return 2;
  }
  for (Command& command : commands) command.arguments.push_back(nullptr);

  run(commands[0]);
  run(commands[1]);
  std::vector<double> wall[2], cpu[2], wall_ratios, cpu_ratios;
  for (int round = 0; round < rounds; ++round) {
    const Run a = run(commands[0]);
    const Run b = run(commands[1]);
    wall[0].push_back(a.wall_ms);
    cpu[0].push_back(a.cpu_ms);
    wall[1].push_back(b.wall_ms);
    cpu[1].push_back(b.cpu_ms);
    wall_ratios.push_back(a.wall_ms / b.wall_ms);
    if (b.cpu_ms > 0) cpu_ratios.push_back(a.cpu_ms / b.cpu_ms);
  }
  std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", median(wall[0]), median(cpu[0]), median(wall[1]),
              median(cpu[1]), median(wall_ratios), cpu_ratios.empty() ? 0.0 : median(cpu_ratios));
  return 0;
}
