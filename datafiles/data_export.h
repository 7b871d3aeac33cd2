// DataExport: a file-export request (TABLE, CDF, TECPLOT, ACUMESH, VTK,
// VTKLIN, TRANSFER, and the restart and mode transfers), a kind of Plot
// whose drawing writes a file.
//
// Only the record lives here so far: construction, destruction and the
// do_plot seam. The writers fill data_export_hooks() at start-up; until
// then do_plot does nothing. Kinds 13-19; 0 until the parser sets the kind
// from the export word.
#pragma once

#include <cstdint>
#include <cstdio>

#include "plots/plot.h"

class CDF;
class DataExport;

struct DataExportHooks {
  // Dispatch by kind to the writers.
  void (*do_plot)(DataExport& exporter, bool count, Evaluator* evaluator,
                  Evaluator* evaluator2) = nullptr;
  // The problem's DEBUG flag EXPORT (0 while unregistered).
  int32_t (*debug_flag)(ProblemHandle problem) = nullptr;
};

DataExportHooks& data_export_hooks();

class DataExport : public Plot {
 public:
  // Builds the base, runs Plot_init for the kind and copies the problem's
  // SPCUTOFF value and EXPORT debug flag. Exports made without the parser
  // write the program's transfer format (8); the parser overrides it for
  // TRANSFER6 and TRANSFER7.
  DataExport(int32_t kind, ProblemHandle problem);
  // Frees the netCDF writer (through the function registered for CDF) and
  // closes a stream left open.
  ~DataExport() override;

  void do_plot(bool count, Evaluator* evaluator, Evaluator* evaluator2) override;

  // The program's transfer format version (low byte of the output format).
  static constexpr uint8_t kTransferVersion = 8;

  CDF* cdf = nullptr;            // kind 13, created at the first call; owned
  FILE* stream = nullptr;        // open only while a kind writes
  uint8_t debug = 0;
  double cutoff = 0;             // SPCUTOFF
};
