// DataExport: a file-export request (TABLE, CDF, TECPLOT, ACUMESH, VTK,
// VTKLIN, TRANSFER, and the restart and mode transfers), a kind of Plot
// whose drawing writes a file.
//
// The record lives here: construction, destruction, the dispatch by kind
// and the closing of netCDF exports. The set-up of the plot layer and the
// writers fill data_export_hooks() at start-up; a kind whose writer is not
// registered raises an internal error when it is due, so no export is
// silently left unwritten. Kinds 13-19; 0 until the parser sets the kind
// from the export word.
#pragma once

#include <cstdint>
#include <cstdio>

#include "plots/plot.h"

class BitVector;
class BVector;
class CDF;
class DataExport;
class DVector;
class DVector2;
class HistoryPlot;

struct DataExportHooks {
  using Writer = void (*)(DataExport& exporter, Evaluator* evaluator);
  // Plot::plot_setup of the plot layer, run before the writers of kinds
  // 13-18.
  void (*plot_setup)(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) = nullptr;
  // The writer of each kind: 13 cdf_export, 14 tecp_export, 15
  // table_export, 16 transfer_export, 17 vtk_export, 18 vtklin_export, 19
  // mode_transfer. Indexed by kind.
  Writer writers[20] = {};
  // CDF::close of a kind-13 export's writer.
  // False when a file that was sound until its close could not be
  // completed (an earlier failure was reported where it happened).
  bool (*close_cdf)(CDF& writer) = nullptr;
  // The problem's DEBUG flag EXPORT (0 while unregistered).
  int32_t (*debug_flag)(ProblemHandle problem) = nullptr;
  // DataExport::transfer_export: one transfer file of the export's items
  // (the problem control's mesh dump calls it directly); true when the
  // file was written whole.
  bool (*transfer_export)(DataExport& exporter, Evaluator* evaluator) = nullptr;
};

DataExportHooks& data_export_hooks();

// Registers the writers of kinds 13, 14, 15, 17 and 18 and the netCDF
// writer's close and destroy functions. Called by register_transfer_parts.
void register_export_writers();

// Lets Plot::replicate construct the export kinds. Call once at start-up.
void register_data_export_records();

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

  // Kinds 13-18: plot set-up, then the kind's writer with `evaluator`;
  // kind 19: the call counter (framecount) rises by one, then the mode
  // transfer. Every kind ends with the problem's interrupt test.
  void do_plot(bool count, Evaluator* evaluator, Evaluator* evaluator2) override;

  // Closes the netCDF writer of every kind-13 export of the problem's
  // export list that is not a replica (replicas share their source's).
  static void close_cdf_exports(PDEData& problem);

  // The program's transfer format version (low byte of the output format).
  static constexpr uint8_t kTransferVersion = 8;

  // ---- the transfer writer (transfer_write.cpp, target kx_datafiles:
  // callable from the data files subsystem and above; below it, through
  // data_export_hooks()) ----
  // Writes one transfer file (extension ".xfr") of the export's items over
  // the problem's mesh. A file that cannot be created is reported through
  // the problem's pause; an RTException while writing passes on (the file
  // is closed, not completed); any other failure, a write error included,
  // shows "EXPORT FAILED." and closes the file. True when the file was
  // written whole.
  bool transfer_export(Evaluator* evaluator);
  // The JOINTS, EDGES, FACES (3-D) and REGIONS blocks of the domain.
  void write_topology();
  // The mesh blocks, the COEFFICIENTS blocks of the field items (flag 1 in
  // fielditems, 1-based per item), the histories, the borders (version 8)
  // and the end line.
  void write_transfer(const BVector& fielditems, Evaluator* evaluator);
  // Evaluates the field items at every coefficient of the cells of
  // material k into tnodal (each coefficient once: didcof marks them),
  // converts them to power-basis coefficients in tcof and returns the
  // number of coefficients collected.
  int32_t build_transfer_data(int32_t k, BitVector& didcof, DVector2& tcof, DVector2& tnodal,
                              const BVector& fielditems, Evaluator* evaluator);
  // The HISTORIES block of the problem's history plots (nothing without a
  // sampled time point), and one history's record of times time points.
  static void transfer_histories(PDEData& problem, FILE* file);
  static void write_history(const HistoryPlot& plot, FILE* file, int32_t times);
  // The scale rows of one border region (BSCALE block body): runs of equal
  // normalised values; values below threshold in magnitude are 0.
  static void write_border_scales(FILE* file, const DVector& scales, double threshold);
  // Kind 19: the restart file of the problem, or one file per eigenmode.
  void mode_transfer(Evaluator* evaluator);

  // ---- the grid and mesh exports (export_grid.cpp, export_mesh.cpp,
  // cdf.cpp, target kx_datafiles) ----
  // Kind 15: the items on a regular grid over the plot domain, as a table
  // data file (".tbl") or, with a FORMAT, one line per grid point.
  void table_export(Evaluator* evaluator);
  // Kind 14: the linearised mesh with the items at its nodes, one zone per
  // material (".tec", or ".acu" for the AcuMesh form); later productions of
  // a one-file request append their zones under the first header.
  void tecp_export(Evaluator* evaluator);
  // Kinds 17 and 18: one legacy ASCII unstructured grid (".vtk"), points
  // repeated per material, the items as point data and the material as
  // cell data.
  void vtk_export(Evaluator* evaluator);
  void vtklin_export(Evaluator* evaluator);
  // Kind 13: one record of the netCDF file (".cdf"), the file defined at
  // the first call by cdf_init (false when it could not be).
  void cdf_export(Evaluator* evaluator);
  bool cdf_init(Evaluator* evaluator);

  CDF* cdf = nullptr;            // kind 13, created at the first call; owned
  FILE* stream = nullptr;        // open only while a kind writes
  uint8_t debug = 0;
  double cutoff = 0;             // SPCUTOFF
};
