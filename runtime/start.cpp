//===-- The start routine -------------------------------------------------===//
#include "runtime/start.h"

#include "runtime/failure.h"
#include "runtime/stdout.h"
#include "runtime/sys/sys.h"
#include "runtime/thread.h"

namespace rt {

std::int32_t start(void (*body)(), std::intptr_t /*argc*/, const char* const* /*argv*/) {
  sys::prepare_process();
  name_current_thread("main");
  std::int32_t status = EXIT_STATUS_OK;
  try {
    body();
  } catch (const Failure&) {
    // Already reported where it happened.
    status = EXIT_STATUS_FAILURE;
  }
  clean_up_stdout();
  return status;
}

} // namespace rt
