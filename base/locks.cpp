#include "base/locks.h"

#include <cerrno>
#include <cstdio>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"

BMutex::BMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Error checking turns an unlock by a non-holder, or a relock by the
  // holder, into an error code instead of undefined behaviour.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

BMutex::~BMutex() {
  pthread_mutex_destroy(&mutex_);
}

bool BMutex::lock(const char* name, int slot) {
  request_count_.fetch_add(1);
  int err = pthread_mutex_lock(&mutex_);
  if (err != 0) {
    request_count_.fetch_sub(1);
    char text[256];
    snprintf(text, sizeof text, "Lock %p (%s) returns error %d", static_cast<void*>(&mutex_),
             name ? name : "(null)", err);
    throw RTException(text, RTException::stop_exec);
  }
  owner_name_.store(name);
  owner_slot_.store(static_cast<short>(slot));
  return true;
}

bool BMutex::try_lock(const char* name, int slot) {
  if (pthread_mutex_trylock(&mutex_) != 0) return false;
  request_count_.fetch_add(1);
  owner_name_.store(name);
  owner_slot_.store(static_cast<short>(thread_context_for(slot)->index));
  return true;
}

bool BMutex::unlock(const char* name) {
  (void)name;
  int err = pthread_mutex_unlock(&mutex_);
  if (err != 0) {
    ThreadContext* ctx = thread_context_for(owner_slot_.load());
    const char* owner = owner_name_.load();
    write_log_thread(ctx->index, "Unlock Mutex %p ERROR (%d).  Owner is %s tbtable->%p\n",
                     static_cast<void*>(&mutex_), err, owner ? owner : "(null)",
                     static_cast<void*>(ctx->tb));
    if (ctx->tb != nullptr && log_file() != nullptr) ctx->tb->print_chain(log_file(), 10);
    return true;
  }
  if (request_count_.fetch_sub(1) == 1) {
    owner_name_.store(nullptr);
    owner_slot_.store(-1);
  }
  return true;
}

void BMutex::report(FILE* file) {
  if (file == nullptr) return;
  fprintf(file, "[T %d] TryLock %p is ", owner_slot_.load(), static_cast<void*>(&mutex_));
  if (pthread_mutex_trylock(&mutex_) == 0) {
    fputs("Free\n", file);
    pthread_mutex_unlock(&mutex_);
  } else {
    const char* owner = owner_name_.load();
    fprintf(file, "Held by %s\n", owner ? owner : "(null)");
  }
}

Locker::Locker(BMutex& mutex, const char* name, int slot) : mutex_(mutex) {
  mutex_.lock(name, slot);
}

Locker::~Locker() {
  mutex_.unlock(mutex_.owner_name());
}

BSemaphore::BSemaphore() {
  sem_init(&sem_, 0, 0);
}

BSemaphore::~BSemaphore() {
  sem_destroy(&sem_);
}

void BSemaphore::wait(const char* caller) {
  int rc;
  // A signal handler that returns interrupts the wait; that is no failure.
  do {
    rc = sem_wait(&sem_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    write_log("Semaphore %p ERROR in %s\n", static_cast<void*>(this), caller ? caller : "(null)");
    throw RTException("Semaphore Error", RTException::stop_exec);
  }
}

void BSemaphore::post(const char* caller) {
  if (sem_post(&sem_) != 0) {
    write_log("Semaphore %p ERROR Bad Signal by %s\n", static_cast<void*>(this),
              caller ? caller : "(null)");
    throw RTException("Semaphore Overflow", RTException::stop_exec);
  }
}

int BSemaphore::value() {
  int v = 0;
  sem_getvalue(&sem_, &v);
  return v;
}
