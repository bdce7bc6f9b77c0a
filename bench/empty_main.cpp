// A program that does nothing but write one line, built three times with
// more and more of numbrook's shared libraries linked in (see
// bench/CMakeLists.txt), so session_bench can show what loading them costs
// at every start.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string name = argc > 0 ? argv[0] : "";
  std::printf("loaded %zu\n", name.size());
  return 0;
}
