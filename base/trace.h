// The trace guard of every traced function:
//   KX_TRACE("Class::method");                 // any thread
//   KX_TRACE_THREAD("Class::method", slot);    // expected registry slot
// Finds the thread's context, pushes the name, and pops it with the check on
// every exit. The check raises the stack-error UNCLE on a normal exit; while
// an exception unwinds it only reports. The guard is named kx_trace, so the
// function can reach its context as kx_trace.context().
// A thread that is not in the registry is served the main thread's context
// but pushes nothing: that table belongs to the main thread.
// In destructors (which must never throw) use the reporting forms:
//   KX_TRACE_DTOR("Class::~Class");
//   KX_TRACE_THREAD_DTOR("Class::~Class", slot);
// They write the same stack-error report and never throw.
#pragma once

#include "base/thread_context.h"

class TraceScope {
 public:
  TraceScope(const char* name, int expected_slot, bool report_only = false) : name_(name) {
    bool own;
    context_ = trace_enter(expected_slot, name, own);
    uncaught_ = report_only ? -1 : trace_uncaught_exceptions();
    table_ = own ? context_->tb : nullptr;
    if (table_ != nullptr) table_->push(name);
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // Throws only when no exception is unwinding through this frame and the
  // guard is not a reporting one.
  ~TraceScope() noexcept(false) {
    if (table_ == nullptr || table_->leave_if_top(name_)) return;
    if (uncaught_ < 0 || trace_uncaught_exceptions() > uncaught_) {
      table_->leave_unwinding(name_);
    } else {
      table_->leave(name_);
    }
  }

  ThreadContext* context() const { return context_; }

 private:
  const char* name_;
  int uncaught_;
  ThreadContext* context_;
  tbtable* table_;
};

#define KX_TRACE(name) TraceScope kx_trace((name), -1)
#define KX_TRACE_THREAD(name, expected_slot) TraceScope kx_trace((name), (expected_slot))
#define KX_TRACE_DTOR(name) TraceScope kx_trace((name), -1, true)
#define KX_TRACE_THREAD_DTOR(name, expected_slot) TraceScope kx_trace((name), (expected_slot), true)
