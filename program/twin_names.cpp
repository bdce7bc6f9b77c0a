// Prints the test twins' type names, one a line, for the check that the
// program links none of them (cmake/twin_check.cmake).
#include <cstdio>

#include "program/devices_testing.h"

int main() {
  for (const std::string& name : numbrook::TwinDevices::TypeNames()) {
    std::printf("%s\n", name.c_str());
  }
  return 0;
}
