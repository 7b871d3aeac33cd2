#include "base/bthread.h"

#include <wx/utils.h>

#include "base/locks.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

// A slot whose thread object exists but whose thread has not started.
constexpr uint64_t kReservedId = kRegistryReservedId;

}  // namespace

BThread::BThread(FILE* debug_file, FILE* trace_file) : wxThread(wxTHREAD_JOINABLE) {
  Locker lock(registry_mutex(), "Bthread", -1);
  const int creator_slot = current_thread_index(-1);
  const bool registered = is_current_thread(creator_slot);
  ThreadContext* creator = thread_context_at(creator_slot);
  tbtable* table = new tbtable();
  // A creator outside the registry is served the main thread's context,
  // whose table the main thread may be pushing on: the new trace starts
  // empty then.
  if (registered && creator != nullptr && creator->tb != nullptr) table->copy_from(*creator->tb);

  int count = registry_slot_count();
  int slot = -1;
  for (int s = 1; s < count; ++s) {
    if (registry_thread_id(s) == 0) {
      slot = s;
      break;
    }
  }
  if (slot < 0 && count <= 254) {
    slot = count;
    registry_set_slot_count(count + 1);
  }
  if (slot < 0) {
    delete table;
    throw RTException(
        "Thread Registry Full: all 254 thread slots are in use; close a job or lower the thread "
        "count",
        RTException::stop_exec);
  }
  context_ = new ThreadContext(debug_file, trace_file, table, static_cast<short>(slot));
  registry_set_slot(slot, context_, kReservedId);
  slot_ = static_cast<short>(slot);
}

BThread::~BThread() {
  if (started_ && !joined_) {
    Wait(wxTHREAD_WAIT_BLOCK);
    joined_ = true;
  }
  try {
    Locker lock(registry_mutex(), "~Bthread", slot_);
    release_slot();
  } catch (RTException& e) {
    // A destructor reports and goes on; the slot is given back regardless.
    e.report(log_file(), "~Bthread");
    release_slot();
  }
}

void BThread::release_slot() {
  if (context_ != nullptr) {
    delete context_->tb;
    context_->tb = nullptr;
    delete context_;
    context_ = nullptr;
  }
  if (slot_ > 0) registry_set_slot(slot_, nullptr, 0);
  slot_ = -1;
}

int BThread::start() {
  wxThreadError err = Create();
  if (err != wxTHREAD_NO_ERROR) {
    write_log_thread(slot_, "wx Create error %d\n", static_cast<int>(err));
    return err;
  }
  err = Run();
  if (err != wxTHREAD_NO_ERROR) {
    write_log_thread(slot_, "wx Run error %d\n", static_cast<int>(err));
    return err;
  }
  started_ = true;
  return 0;
}

wxThread::ExitCode BThread::Entry() {
  registry_set_thread_id(slot_, current_pthread_id());
  platform::set_signals();
  try {
    run();
  } catch (RTException& e) {
    // A thread body must not end the program; the failure is reported.
    e.report(log_file(), "BThread::Entry");
  } catch (...) {
    write_log_thread(slot_, "BThread::Entry Caught Anonymous Exception in Thread %d\n", slot_);
  }
  give_back_thread_id();
  return static_cast<ExitCode>(0);
}

void BThread::give_back_thread_id() {
  // The system reuses an ended thread's id for a later thread, which the
  // lookup would otherwise serve this slot's context. The slot stays held
  // (not free) until the object is deleted.
  if (slot_ > 0) registry_set_thread_id(slot_, kReservedId);
}

int BThread::wait() {
  if (slot_ == 0) throw RTException("Bthread Wait for GUI Thread!", RTException::stop_exec);
  if (!started_ || joined_) return 0;
  ExitCode code = Wait(wxTHREAD_WAIT_BLOCK);
  if (code == reinterpret_cast<ExitCode>(-1)) return -1;
  joined_ = true;
  // Also for a body that left its entry without returning (the toolkit's
  // thread exit).
  give_back_thread_id();
  return static_cast<int>(reinterpret_cast<intptr_t>(code));
}

int test_stop(ControlWord* control) {
  if (control == nullptr) return 0;
  int entry = control->load();
  if (entry == 0) return 0;
  while (control->load() == 1) sleep_ms(200);
  if (control->load() == 2) {
    control->store(0);
    throw RTException("TEST_STOP INTERRUPT", RTException::stop_exec);
  }
  return entry;
}

void sleep_ms(int ms) {
  if (ms <= 0) return;
  wxMilliSleep(static_cast<unsigned long>(ms));
}
