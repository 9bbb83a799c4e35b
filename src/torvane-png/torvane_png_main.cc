#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../files/real_file_system.h"
#include "../torvane/console.h"
#include "png_run.h"

namespace torvane {}  // namespace torvane

using namespace torvane;

int main(int argc, char** argv) {
  // A closed pipe must not end the run, and a file-size limit must show up
  // as a failed write.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  occupy_standard_descriptors();

  DescriptorSink standard_output(STDOUT_FILENO);
  DescriptorSink standard_error(STDERR_FILENO);
  // A page is drawn from its picture and can be drawn again: a replaced
  // page is not synced, which would wait for the disk at every page.
  RealFileSystem files(system_calls(), ReplacedTargets::kUnsynced);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return run_torvane_png(arguments, files, standard_output, standard_error);
}
