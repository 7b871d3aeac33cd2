// Helpers of the drawing tests: word access to lists, the error check, and
// a recording window-services implementation whose main-thread work is
// served by the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/bstring.h"
#include "base/tests/text_test_support.h"
#include "base/rt_exception.h"
#include "base/window_services.h"
#include "drawing/draw_list.h"
#include "drawing/page_list.h"

// The words of the display list (after swap) or of the load list.
inline std::vector<uint32_t> display_words(DrawList& l) {
  std::vector<uint32_t> out;
  for (DrawBlock* b = l.display_first; b; b = b->next)
    out.insert(out.end(), b->words, b->words + b->count);
  return out;
}
inline std::vector<uint32_t> load_words(DrawList& l) {
  std::vector<uint32_t> out;
  for (DrawBlock* b = l.load_first; b; b = b->next)
    out.insert(out.end(), b->words, b->words + b->count);
  return out;
}

// The opcodes of a display list in order (payloads skipped).
inline std::vector<uint32_t> display_ops(DrawList& l) {
  std::vector<uint32_t> ops;
  l.start_read();
  for (;;) {
    uint32_t n;
    uint32_t op = l.get_op(n);
    if (op == DLend) break;
    ops.push_back(op);
    l.skip(n);
  }
  return ops;
}

// One operation of a display list with its payload words.
struct DecodedOp {
  uint32_t op;
  std::vector<uint32_t> words;
  float f(size_t i) const {
    float v;
    std::memcpy(&v, &words[i], sizeof v);
    return v;
  }
};

// The operations of the display list (swap the load list in first).
inline std::vector<DecodedOp> decode(DrawList& l) {
  std::vector<DecodedOp> out;
  l.start_read();
  for (;;) {
    uint32_t n;
    uint32_t op = l.get_op(n);
    if (op == DLend) break;
    DecodedOp d{op, {}};
    for (uint32_t i = 0; i < n; ++i) d.words.push_back(l.get_word());
    out.push_back(std::move(d));
  }
  return out;
}

// Publishes the load list of l and decodes it.
inline std::vector<DecodedOp> publish(DrawList& l) {
  l.swap();
  return decode(l);
}

inline std::vector<uint32_t> op_codes(const std::vector<DecodedOp>& ops) {
  std::vector<uint32_t> c;
  for (const DecodedOp& o : ops) c.push_back(o.op);
  return c;
}

// The texts of the DLprint operations in order.
inline std::vector<std::string> texts_of(const std::vector<DecodedOp>& ops) {
  std::vector<std::string> t;
  for (const DecodedOp& o : ops) {
    if (o.op != DLprint) continue;
    std::string s;
    for (uint32_t w : o.words)
      for (int j = 0; j < 4; ++j) {
        char c = static_cast<char>((w >> (8 * j)) & 0xFF);
        if (c == 0) goto done;
        s += c;
      }
  done:
    t.push_back(s);
  }
  return t;
}

// Runs f and expects an RTException of the category with the message.
template <class F>
void expect_rt_error(F&& f, int category, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no error; expected \"" << message << "\"";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), category);
    EXPECT_EQ(std::string(e.message() ? e.message() : ""), message);
  }
}

// As expect_rt_error for raisers that wrap the text (Exec_Error).
template <class F>
void expect_rt_error_containing(F&& f, int category, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no error; expected \"" << text << "\"";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), category);
    EXPECT_NE(std::string(e.message() ? e.message() : "").find(text), std::string::npos)
        << e.message();
  }
}

// A text file in the test's temporary folder, read back whole.
inline std::string read_text(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Files go in a folder of the test process's own, removed when it ends, so
// tests run side by side never write the same file.
inline std::string temp_path(const std::string& name) {
  static const ScratchDir folder("kx_drawing");
  return folder.path() + "/" + name;
}

// Records every drawing service call as a line; work that must run on the
// main thread is queued by the calling thread and run by serve() on the
// test's main thread, while the caller waits (as the task queue does).
class RecordingServices : public WindowServices {
 public:
  bool batch = false;
  bool is_batch() const override { return batch; }

  std::vector<std::string> calls;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  // Set by a test to run the page-list work of an export task.
  std::function<void(Drawing*, int, const BString&, int)> export_runner;
  std::function<void(Drawing*, BFile*, int)> write_runner;

  void record(const std::string& line) {
    std::lock_guard<std::mutex> g(mutex);
    calls.push_back(line);
  }

  // Queues work for the main thread and blocks until it has run.
  void hand_over(std::function<void()> work) {
    std::unique_lock<std::mutex> g(mutex);
    bool done = false;
    queue.push_back([&] {
      work();
      std::lock_guard<std::mutex> g2(mutex);
      done = true;
      cv.notify_all();
    });
    cv.notify_all();
    cv.wait(g, [&] { return done; });
  }

  // Main thread: runs queued work until `count` items have been run.
  void serve(int count) {
    for (int i = 0; i < count; ++i) {
      std::function<void()> work;
      {
        std::unique_lock<std::mutex> g(mutex);
        cv.wait(g, [&] { return !queue.empty(); });
        work = std::move(queue.front());
        queue.pop_front();
      }
      work();
    }
  }

  void drawing_page_task(int code, PageList* pages, const char* wait_name) override {
    record("page_task " + std::to_string(code) + " " + wait_name);
    hand_over([code, pages] {
      if (code == PageList::kSwapTask)
        pages->swap_lists();
      else if (code == PageList::kMergeTask)
        pages->merge_lists();
      else if (code == PageList::kDestructTask)
        pages->destruct();
    });
  }
  void drawing_write_task(Drawing* d, BFile* stream, int plot) override {
    record("write_task " + std::to_string(plot));
    if (write_runner) hand_over([&] { write_runner(d, stream, plot); });
  }
  void drawing_export_task(Drawing* d, int format, const BString& name, int packed) override {
    record("export_task " + std::to_string(format) + " " + name.c_str() + " " +
           std::to_string(packed));
    if (export_runner) {
      if (batch)
        export_runner(d, format, name, packed);
      else
        hand_over([&] { export_runner(d, format, name, packed); });
    }
  }
  void drawing_redraw_pane(PDEPanel*, int pane) override {
    record("redraw_pane " + std::to_string(pane));
  }
  void drawing_set_rotatable(PDEPanel*, int pane, int flag) override {
    record("set_rotatable " + std::to_string(pane) + " " + std::to_string(flag));
  }
  void drawing_explode(PDEPanel*, int pane) override { record("explode " + std::to_string(pane)); }
  int drawing_window_pane(PlotWindow*) override { return pane_number; }
  void drawing_bind_window(PlotWindow*, PageList** field) override {
    bound_field = field;
    record(field ? "bind" : "unbind");
  }
  void drawing_update_window(PlotWindow*) override { record("update_window"); }
  void drawing_set_window_mode(PlotWindow*, int kind) override {
    record("window_mode " + std::to_string(kind));
  }
  void drawing_export_window(PlotWindow*, const BString& name, int format, int width,
                             int pen) override {
    record("export_window " + std::string(name.c_str()) + " " + std::to_string(format) + " " +
           std::to_string(width) + " " + std::to_string(pen));
  }
  void drawing_ask_ok(const char* title, const char* message) override {
    record(std::string("ask_ok ") + (title ? title : "") + ": " + message);
  }

  int pane_number = 0;
  PageList** bound_field = nullptr;
};

// Registers a recording implementation for one test.
class ServicesScope {
 public:
  ServicesScope() { set_window_services(&services); }
  ~ServicesScope() { set_window_services(nullptr); }
  RecordingServices services;
};
