// Services of higher subsystems that the base runtime needs, reached through
// function pointers that those subsystems register at start-up. Base links
// none of them; each hook documents what happens while nothing is registered.
// Register hooks before other threads start; they are read without a lock.
#pragma once

#include <cstdint>

class BString;
class PDEData;
class NurbsWork;

// Wall clock in milliseconds since 1970-01-01 UTC. Unregistered: the
// platform's UTC millisecond clock.
using ClockHook = int64_t (*)();
void set_clock_hook(ClockHook hook);
int64_t clock_ms();

// "%lld:%02lld.%03lld" (minutes, seconds, ms) up to 3,599,999 ms, otherwise
// "%lld:%02lld:%02lld.%03lld" (hours, minutes, seconds, ms), into out.
void format_ms_msec(BString& out, uint64_t ms);

// The job's script DEBUG flag of that name. Unregistered: 0 (flag not set).
using DbFlagHook = int (*)(PDEData* problem, const char* name);
void set_dbflag_hook(DbFlagHook hook);
DbFlagHook dbflag_hook();

// Creation and destruction of the per-thread curve-fitting workspace.
// Unregistered: ThreadContext::nurbs_work and release_nurbs_work raise UNCLE
// naming the missing hook.
using NurbsWorkCreate = NurbsWork* (*)();
using NurbsWorkDestroy = void (*)(NurbsWork* work);
void set_nurbs_work_hooks(NurbsWorkCreate create, NurbsWorkDestroy destroy);
NurbsWorkCreate nurbs_work_create_hook();
NurbsWorkDestroy nurbs_work_destroy_hook();
