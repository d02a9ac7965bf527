//===-- The start routine -------------------------------------------------===//
#include "runtime/start.h"

#include "runtime/barrier.h"
#include "runtime/stdout.h"
#include "runtime/sys/sys.h"
#include "runtime/thread.h"

namespace rt {

std::int32_t start(void (*body)(), std::intptr_t /*argc*/, const char* const* /*argv*/) {
  sys::prepare_process();
  name_current_thread("main");
  // A failure has been reported where it happened.
  const bool returned = call_inside_barrier(body);
  clean_up_stdout();
  return returned ? EXIT_STATUS_OK : EXIT_STATUS_FAILURE;
}

} // namespace rt
