#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"
#include "run.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output must not end the run, and a file-size
  // limit must show up as a failed write, not kill the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  occupy_standard_descriptors();

  setlocale(LC_CTYPE, "");
  DescriptorSink standard_output(STDOUT_FILENO);
  Console console(standard_output, MessageTexts::for_codeset(nl_langinfo(CODESET)),
                  isatty(STDOUT_FILENO) == 1);

  RealFileSystem files;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = run_torvane(arguments, files, console);
  console.flush();
  return status;
}
