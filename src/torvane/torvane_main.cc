#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "files/posix_file_system.h"
#include "run.h"

namespace torvane {

namespace {

// The console's code set, as the locale gives it (LC_ALL, else LC_CTYPE,
// else LANG). A locale that names UTF-8, the common case, is taken at its
// word: loading it would cost a fifth of a small picture's conversion.
const char* console_codeset() {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(variable);
    if (locale != nullptr && *locale != '\0') break;
  }
  if (locale != nullptr && is_utf8_codeset(codeset_in_locale_name(locale))) return "UTF-8";
  setlocale(LC_CTYPE, "");
  return nl_langinfo(CODESET);
}

}  // namespace

}  // namespace torvane

using namespace torvane;

int main(int argc, char** argv) {
  prepare_process_for_files();

  DescriptorSink standard_output(STDOUT_FILENO);
  Console console(standard_output, MessageTexts::for_codeset(console_codeset()),
                  isatty(STDOUT_FILENO) == 1);

  PosixFileSystem files;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = run_torvane(arguments, files, console);
  console.flush();
  return status;
}
