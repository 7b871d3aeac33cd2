// The main-thread bridge: the one way every any-thread operation reaches
// its window half. On the main thread the half runs at once; on any other
// thread a task record goes to the main thread's queue and the caller
// waits until it has run there. Windows are touched on the main thread
// only, and a main-thread caller never waits for a queue that only it
// would run.
//
// The halves are the task handlers of control/task_list.h, registered by
// the window parts at start-up. The queue is drained by the notebook's idle
// handler (run_main_thread_tasks); install_main_thread_bridge makes every
// push that fills the empty queue wake the toolkit's idle processing, also
// from a job thread.
#pragma once

#include <cstdint>

// True on the main (GUI) thread.
bool on_main_thread();

// Runs the GUI half of code for the caller: at once on the main thread,
// otherwise queued and waited for under label. A half that throws is
// reported by the queue and its waiter is still released.
void main_thread_call(int32_t code, void* object1 = nullptr, int32_t number = 0,
                      void* object2 = nullptr, int32_t extra = 0, void* data = nullptr,
                      const char* label = "main_thread_call");

// Queues the half without waiting (close, quit, explode, implode, the
// selector), from any thread; it runs when the main thread drains the
// queue.
void main_thread_post(int32_t code, void* object1 = nullptr, int32_t number = 0,
                      void* object2 = nullptr, int32_t extra = 0, void* data = nullptr);

// Program start-up, main thread: pushes wake the toolkit's idle
// processing.
void install_main_thread_bridge();

// Main thread: runs every queued half (the notebook's idle handler).
void run_main_thread_tasks();
