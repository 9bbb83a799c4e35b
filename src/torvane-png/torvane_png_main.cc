#include <unistd.h>

#include <string>
#include <vector>

#include "files/output_sink.h"
#include "files/posix_file_system.h"
#include "png_run.h"

using namespace torvane;

int main(int argc, char** argv) {
  prepare_process_for_files();
  use_the_users_language();

  DescriptorSink standard_output(STDOUT_FILENO);
  DescriptorSink standard_error(STDERR_FILENO);
  // A page is drawn from its picture and can be drawn again: a replaced
  // page is not synced, which would wait for the disk at every page.
  PosixFileSystem files(system_calls(), ReplacedTargets::kUnsynced);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return run_torvane_png(arguments, files, standard_output, standard_error);
}
