// Shared fixture of the plot-record tests: stand-ins for the plot mesh and
// the netCDF writer that count how many are freed, registered for the
// lifetime of a test, and the export factory.
#pragma once

#include <gtest/gtest.h>

#include "control/owned_part.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_list.h"

class CDF {};
class PlotMesh {};

// Counts the stand-ins freed.
struct PartCounts {
  int freed = 0;
};
inline PartCounts parts;

template <class T>
void free_part(T* p) {
  ++parts.freed;
  delete p;
}

class PlotRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    parts = PartCounts();
    register_plot_records();
    register_owned_part<PlotMesh>("PlotMesh", nullptr, free_part<PlotMesh>);
    register_owned_part<CDF>("CDF", nullptr, free_part<CDF>);
  }
  void TearDown() override {
    plot_hooks() = PlotHooks();
    register_owned_part<PlotMesh>("PlotMesh", nullptr, nullptr);
    register_owned_part<CDF>("CDF", nullptr, nullptr);
    register_owned_part<Plot>("Plot", nullptr, nullptr);
    register_owned_part<PlotBase>("PlotBase", nullptr, nullptr);
  }
};

