// The trace guard of every traced function:
//   KX_TRACE("Class::method");                 // any thread
//   KX_TRACE_THREAD("Class::method", slot);    // expected registry slot
// Finds the thread's context, pushes the name, and pops it with the check on
// every exit. The check raises the stack-error UNCLE on a normal exit; while
// an exception is in flight it only reports. The guard is named kx_trace, so the
// function can reach its context as kx_trace.context().
// A thread that is not in the registry is served the main thread's context
// but pushes nothing: that table belongs to the main thread.
// In destructors (which must never throw) use the reporting forms:
//   KX_TRACE_DTOR("Class::~Class");
//   KX_TRACE_THREAD_DTOR("Class::~Class", slot);
// They write the same stack-error report and never throw.
#pragma once

#include "base/thread_context.h"

// ReportOnly: the destructor forms, which report a stack error and never
// throw.
template <bool ReportOnly>
class BasicTraceScope {
 public:
  // The lookup answered by the thread's cache costs a few loads; a cache
  // that does not answer takes the full lookup with its checks.
  BasicTraceScope(const char* name, int expected_slot) : name_(name) {
    const TraceLookupCache& cache = kx_lookup_cache;
    if (trace_cache_answers(cache, expected_slot)) [[likely]] {
      context_ = cache.context;
      table_ = nullptr;
      if (cache.own) {
        ++context_->lookup_count;
        table_ = context_->tb;
      }
    } else {
      const TraceEntry entry = trace_enter_table(expected_slot, name);
      context_ = entry.context;
      table_ = entry.table;
    }
    if (table_ != nullptr) table_->push(name);
  }
  BasicTraceScope(const BasicTraceScope&) = delete;
  BasicTraceScope& operator=(const BasicTraceScope&) = delete;

  // Throws only when no exception is in flight and the guard is not a
  // reporting one.
  ~BasicTraceScope() noexcept(ReportOnly) {
    if (table_ != nullptr && !table_->leave_if_top(name_))
      trace_leave_off_top(table_, name_, ReportOnly);
  }

  ThreadContext* context() const { return context_; }

 private:
  const char* name_;
  ThreadContext* context_;
  tbtable* table_;
};

using TraceScope = BasicTraceScope<false>;
using ReportingTraceScope = BasicTraceScope<true>;

#define KX_TRACE(name) TraceScope kx_trace((name), -1)
#define KX_TRACE_THREAD(name, expected_slot) TraceScope kx_trace((name), (expected_slot))
#define KX_TRACE_DTOR(name) ReportingTraceScope kx_trace((name), -1)
#define KX_TRACE_THREAD_DTOR(name, expected_slot) ReportingTraceScope kx_trace((name), (expected_slot))
