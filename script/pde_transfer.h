// What the script's transfer statements (TRANSFER, TRANSFERMESH,
// TRANSFERMESHTIME, RESTART) need of the transfer reader, which belongs to
// the data files: functions the data files register at program start-up.
// The script never looks inside a Transfer; it holds inputs by pointer and
// asks these functions. While none are registered a transfer statement is
// an internal error naming what is missing.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/text_loc.h"

class PDEData;
class Transfer;

struct TransferReaderHooks {
  // A new input appended to the problem's transfer list (made when the
  // problem has none), holding the file name and the statement's location.
  Transfer* (*append)(PDEData* problem, const BString& path, const TextLoc& where) = nullptr;
  // Input number of the problem's list; null for a number it does not hold.
  Transfer* (*input)(PDEData* problem, int32_t number) = nullptr;
  // The input's number in the problem's list.
  int32_t (*number)(const Transfer* t) = nullptr;
  // Marks the input as the one that supplies the mesh, with the time mark.
  void (*mark_mesh)(Transfer* t, int time_mark) = nullptr;
  // Reads the file into the input: false when it cannot be read at all.
  // A damaged file raises; the input then keeps its error text, where
  // reading stopped, and the text that location points into.
  bool (*read)(Transfer* t, const BString& path) = nullptr;
  const char* (*error_text)(const Transfer* t) = nullptr;
  TextLoc (*error_location)(const Transfer* t) = nullptr;
  // Data fields the file holds.
  int32_t (*field_count)(const Transfer* t) = nullptr;
  // Counts one more name bound to the input's fields; returns the count.
  int32_t (*bind_name)(Transfer* t) = nullptr;
  // Marks the input as the run's restart (its variables are restored).
  void (*mark_restart)(Transfer* t) = nullptr;
};

// Registers the reader (at start-up, before any job runs).
void set_transfer_reader_hooks(const TransferReaderHooks& hooks);
const TransferReaderHooks& transfer_reader_hooks();
