// ConfigParser: the preferences-file reader, the LALR(1) engine Parser with
// the tables of control/grammar/config.grammar over a ReadToken of the file.
//
// Use: construct, set_source(reader, record), parse(). The actions store
// into the Config as each chapter is reduced, so a fault leaves what came
// before it in the record. A fault ends the parse with ConfigParseError:
// code 0xFFFF for a syntax error (a short chapter, a value too many, an
// unterminated quote), or the character's code for a character that no
// chapter uses ("=" gives 0x3D). Numbers beyond the 32-bit range are held
// at its ends; real numbers are truncated.
//
// One parser per read; main thread (or the thread that reads).
#pragma once

#include <cstdint>
#include <vector>

#include "base/bstring.h"
#include "base/parser.h"

class BToken;
class Config;

// The fault that ends a read of the file.
struct ConfigParseError {
  int32_t code;
};

class ConfigParser : public Parser {
 public:
  static constexpr int32_t kSyntaxError = 0xFFFF;

  ConfigParser();
  ~ConfigParser() override;

  // The token reader (not owned; its classes already set) and the record
  // the actions fill (not owned).
  void set_source(BToken* reader, Config* target);

  // The value slots the actions read; public for the tests of the token
  // mapping.
  int32_t value(int slot) const { return values_[slot]; }

 protected:
  int next_token(int i) override;
  [[noreturn]] void rpterror(int state, int symbol, const uint16_t* expected, int n,
                             int terminals) override;
  void grow_values(int new_capacity) override;
  void free_values() override;
  void move_value(int to, int from) override;
  void reset_value(int slot) override;
  void copy_location(int, int, int) override {}
  int stack_increment() override { return 100; }
  int reread_symbol(int) override { return 0; }
  void do_action(int action, int first, int extra) override;

 private:
  // EDITFONT: size, weight, italic and face (a size of 0 or less ignores
  // the chapter).
  void editfont(int first);

  BToken* reader_ = nullptr;
  Config* config_ = nullptr;
  // Slot i: the number of a token or reduction, and the text of a string.
  std::vector<int32_t> values_;
  std::vector<BString> texts_;
};
