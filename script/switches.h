// Switches: the SELECT and DEBUG vocabulary. Each item name maps to the
// setting it changes: a member of the problem object, a setting of its
// domain, or a program-wide value (script_switches.h). Recorded items do
// not change their setting at once: they append deferred stores to the
// problem's override lists (general, SELECT, INITIAL SELECT), which the run
// stages apply.
//
// Item names are upper case (the scanner's). Errors are parse errors at the
// item. Used by the SELECT actions on the parsing thread.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/text_loc.h"

class PDEData;
class PDEParserData;
class LoadVector;

class Switches {
 public:
  explicit Switches(PDEParserData* data) : data_(data) {}

  // A numeric item: name = value.
  void selectvalue(const BString& item, const TextLoc& where, double value);
  // An on/off item (a bare name counts as on); returns 1 when stored.
  int selectflag(const BString& item, const TextLoc& where, int on);
  // A DEBUG(...) item and its level.
  void debug_item(const BString& name, int level);
  // The stage-restricted form name[(stage, level)]: the lists only.
  void debug_pair(const BString& name, int stage, int level);

  // ---- the by-name setters: store (or record) when item == option ----
  static bool set_char(const BString& item, const char* option, uint8_t& target, int value);
  static bool set_bool(const BString& item, const char* option, uint8_t& target, int value);
  static bool set_short(const BString& item, const char* option, uint16_t& target, int value);
  static bool set_int(const BString& item, const char* option, int32_t& target, int value);
  static bool set_double(const BString& item, const char* option, double& target, double value);
  bool record_char(const BString& item, const char* option, uint8_t& target, int value);
  bool record_short(const BString& item, const char* option, uint16_t& target, int value);
  bool record_int(const BString& item, const char* option, int32_t& target, int value);
  bool record_bool(const BString& item, const char* option, uint8_t& target, int value);
  bool record_double(const BString& item, const char* option, double& target, double value);

  // Every name the vocabulary knows, for listings and tests: numeric items,
  // flag items and DEBUG facility names.
  static const char* const* value_items(int& count);
  static const char* const* flag_items(int& count);
  static const char* const* debug_names(int& count);

 private:
  PDEData* problem() const;
  LoadVector& section_list() const;
  LoadVector& general_list() const;

  PDEParserData* data_;
};

// The current DEBUG item name (program-wide; kept between DEBUG lists).
void set_current_debug_name(const BString& name);
BString current_debug_name();
