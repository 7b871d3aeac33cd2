// The program's boxes answered from inside their loops, as a user would:
// each box that shows takes the next label's button, and its text is
// noted. Shared by the in-process tests of the shell.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/editor/dialog.h"
#include "gui/testing/gui_test_support.h"

struct BoxAnswers : wxTimer {
  std::vector<std::string> labels;
  std::vector<std::string> messages;
  std::vector<std::string> titles;
  // Runs while the box is up, before its button is pressed.
  std::function<void()> seen;

  // Looks for the next box every 20 ms, from whatever loop is running.
  void arm() { Start(20); }
  ~BoxAnswers() override { Stop(); }

  void Notify() override {
    if (messages.size() >= labels.size()) {
      Stop();
      return;
    }
    for (wxWindow* w : top_level_windows()) {
      auto* box = dynamic_cast<innerDialog*>(w);
      // A box already answered may still be up for a moment.
      if (!box || !box->IsShown() || box->IsBeingDeleted() || box->record->answer.load() != 0) {
        continue;
      }
      messages.push_back(box->record->message.c_str());
      titles.push_back(box->GetTitle().ToStdString());
      if (seen) seen();
      wxButton* button = find_button(box, labels[messages.size() - 1].c_str());
      EXPECT_NE(button, nullptr) << labels[messages.size() - 1];
      if (button) press_button(button);
      return;
    }
  }
};
