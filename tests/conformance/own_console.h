// A conformance test started from Explorer gets a console window of its
// own, which closes, results and all, the moment the program ends.
#pragma once

namespace conformance {

// When this process is the only one on its console, and reads from and
// writes to that console, says "Press Enter to close this window." and
// waits for Enter. Started from a shell (which shares the console), with
// either redirected, or without a console, it returns at once.
void wait_for_enter_if_own_console();

} // namespace conformance
