// Runs the end-to-end tests against the program named on the command line:
//   e2e_test --program=PATH [--emulator=PATH] [gtest options]
#include <gtest/gtest.h>
#include <string_view>

#include "tests/e2e/launch.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string program;
  std::string emulator;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--program="))
      program = argument.substr(std::string_view("--program=").size());
    else if (argument.starts_with("--emulator="))
      emulator = argument.substr(std::string_view("--emulator=").size());
  }
  e2e::set_program(program, emulator);
  return RUN_ALL_TESTS();
}
