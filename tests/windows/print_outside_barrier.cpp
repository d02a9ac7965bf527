//===-- A print outside the start routine's failure barrier ---------------===//
// Its failure has nowhere to return to, so after its report it ends the
// process through the fail-fast. tests/runtime/sys/windows_fail_fast_test.cpp
// runs it.
#include "runtime/print.h"

int main() {
  rt::print("Hello World!\n");
  return 0;
}
