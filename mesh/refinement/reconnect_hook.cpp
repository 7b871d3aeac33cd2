/*
 * Keeps the single hook callers share by reference.
 */
#include "mesh/refinement/reconnect_hook.h"

ReconnectHook& reconnect_hook() {
  // Constant-initialized, so registration during static start-up is kept.
  static ReconnectHook hook = nullptr;
  return hook;
}
