// The program's entry: options first, then the drill.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/options.h"

// Reads the options from the arguments and the environment, then acts on them in a fixed order: a
// parse error ends with status 2 before help is considered, and help comes before the version.
int main(int argc, char** argv) {
  using namespace numbrook;
  std::vector<std::string> args(argv + 1, argv + argc);
  ParsedOptions parsed = ParseOptions(args, [](const char* name) -> const char* {
    return std::getenv(name);
  });
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "numbrook: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.show_help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed.options.show_version) {
    std::printf("numbrook 0.1.0\n");
    return 0;
  }
  return 0;
}
