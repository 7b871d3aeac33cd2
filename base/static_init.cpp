// The static initialisers of the base runtime, in their fixed order. They
// must run before any other static initialiser of the program traces,
// logs or starts a thread, so they carry the lowest init priorities and live
// in this one translation unit (the order across units is otherwise
// undefined).
//
// 1. The log goes to standard output; slot 0 becomes the main thread's
//    context (slot count 1, slots 1..254 cleared).
// 2. The main thread's debug file is standard output. The error text
//    buffer, the log mutex and the elapsed-time text are static storage of
//    the log writer and need no step of their own.
// 3. The registry mutex.
// 4. The main thread's trace table is a constant-initialised empty table:
//    it is ready before step 1 already and reads as empty until the first
//    push.
//
// The runtime does not close the log file at exit.
#include "base/locks.h"
#include "base/log.h"
#include "base/thread_context.h"

// Referenced from the registry code, so that every program that traces
// links this unit and runs its initialisers.
extern const int kx_static_init_anchor = 1;

namespace {

struct BaseRuntimeStart {
  BaseRuntimeStart() {
    log_static_init();
    register_main_thread();
  }
};

__attribute__((init_priority(101))) BaseRuntimeStart g_base_runtime_start;
__attribute__((init_priority(102))) BMutex g_registry_mutex;

}  // namespace

BMutex& registry_mutex() {
  return g_registry_mutex;
}
