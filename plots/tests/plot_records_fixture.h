// Shared fixture of the plot-record tests: stand-in drawing parts that
// count how many are made and freed, registered for the lifetime of a test.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>

#include "control/owned_part.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_list.h"

class CDF {};
class FDrawing {};
class PlotMesh {};
class PlotStyle {};
class ViewPoint {};

// Counts the drawing parts made and freed; style creation can be made to
// fail.
struct PartCounts {
  int made = 0;
  int freed = 0;
  bool fail_style = false;
};
inline PartCounts parts;

template <class T>
T* make_part(ProblemHandle) {
  ++parts.made;
  return new T;
}
template <class T>
void free_part(T* p) {
  ++parts.freed;
  delete p;
}
inline PlotStyle* make_style(ProblemHandle h) {
  if (parts.fail_style) throw std::runtime_error("no style");
  return make_part<PlotStyle>(h);
}

class PlotRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    parts = PartCounts();
    register_plot_records();
    register_owned_part<FDrawing>("FDrawing", make_part<FDrawing>, free_part<FDrawing>);
    register_owned_part<PlotStyle>("PlotStyle", make_style, free_part<PlotStyle>);
    register_owned_part<ViewPoint>("ViewPoint", make_part<ViewPoint>, free_part<ViewPoint>);
    register_owned_part<PlotMesh>("PlotMesh", nullptr, free_part<PlotMesh>);
    register_owned_part<CDF>("CDF", nullptr, free_part<CDF>);
  }
  void TearDown() override {
    plot_hooks() = PlotHooks();
    register_owned_part<FDrawing>("FDrawing", nullptr, nullptr);
    register_owned_part<PlotStyle>("PlotStyle", nullptr, nullptr);
    register_owned_part<ViewPoint>("ViewPoint", nullptr, nullptr);
    register_owned_part<PlotMesh>("PlotMesh", nullptr, nullptr);
    register_owned_part<CDF>("CDF", nullptr, nullptr);
    register_owned_part<Plot>("Plot", nullptr, nullptr);
    register_owned_part<PlotBase>("PlotBase", nullptr, nullptr);
  }
};

