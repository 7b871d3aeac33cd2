/*
 * Splits script text into tokens and gives the editor one style number per byte. style_script_text
 * drives the pass: it points the EditToken at the buffer, pulls tokens until the text is used up,
 * and paints the bytes from start to last of those that have a colour. Reading goes through getc
 * and ungetc, which share position. Names are looked up in the sorted EditKeywords table, which is
 * built once and then only read.
 */
#include "gui/editor/edit_token.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/parser.h"
#include "script/pde_tables.h"

EditToken::EditToken() {
  set_default_letters();
  set_default_blanks();
}

void EditToken::set_script_forms() {
  set_quote('\'');
  set_quote('"');
  set_block_comment("{}");
  set_block_comment("/**/");
  set_line_comment("!");
}

void EditToken::reset(const char* t, int32_t n, int32_t first, int32_t last_position) {
  text = t;
  length = n;
  position = first;
  end = last_position;
  start = last = first;
}

// Position moves on even for the end mark at length, so an ungetc after it steps back to the same
// place. Bytes are widened as unsigned: 0xC3 comes out as 195 and not as a negative number.
int EditToken::getc() {
  if (position > end) return ' ';
  const int c = position < length ? static_cast<unsigned char>(text[position]) : 0;
  ++position;
  return c;
}

void EditToken::ungetc(int) { --position; }

namespace {

constexpr int kNameSize = kParserSymbolNameSize;

}  // namespace

EditKeywords::EditKeywords() {
  const char (*names)[kNameSize] = pde_parser_tables.symbol_names;
  const int table_size = pde_parser_tables.counts[kParserSymbols] + 1;
  int k = 0;
  while (k < table_size && !std::isalpha(static_cast<unsigned char>(names[k][0]))) ++k;
  first_ = names[k];
  count_ = table_size - k;
  // Upper-cased and sorted once: a restyle looks up every name of the
  // text. The nonterminals in angle brackets can never match a name.
  for (int i = k; i < table_size; ++i) {
    if (!std::isalpha(static_cast<unsigned char>(names[i][0]))) continue;
    std::string upper(names[i]);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    sorted_.push_back(std::move(upper));
  }
  std::sort(sorted_.begin(), sorted_.end());
}

// A name of kNameSize characters or more is refused before the copy, which would otherwise run
// past upper.
bool EditKeywords::iskeyword(const char* name, int length) const {
  if (length <= 0 || length >= kNameSize) return false;
  char upper[kNameSize];
  for (int i = 0; i < length; ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return std::binary_search(sorted_.begin(), sorted_.end(), std::string_view(upper, length));
}

const EditKeywords& edit_keywords() {
  static const EditKeywords table;
  return table;
}

void style_script_text(const char* text, int32_t length, EditToken& tokenizer,
                       const EditKeywords& keywords, std::vector<char>& styles) {
  styles.assign(static_cast<size_t>(std::max(length, 0)), kStyleDefault);
  if (length <= 0) return;
  tokenizer.reset(text, length, 0, length);
  tokenizer.restore_comment_state(0);
  tokenizer.clear_error();
  do {
    const int kind = tokenizer.next_token();
    // A NUL inside the text reads as an end mark; the text after it is
    // styled all the same.
    if (kind == BToken::kEnd) continue;
    char style = kStyleDefault;
    if (kind == BToken::kName) {
      if (keywords.iskeyword(tokenizer.name().c_str(), tokenizer.name().length())) style = kStyleKeyword;
    } else if (kind == BToken::kString) {
      style = kStyleString;
    } else if (kind == BToken::kComment) {
      style = static_cast<char>(kStyleComment + tokenizer.comment_depth());
    }
    if (style != kStyleDefault) {
      // last is inclusive and is held to the final byte: with length 10, a last of 10 becomes 9,
      // so nothing is written past the end of styles.
      const int32_t from = std::max(tokenizer.start, 0);
      const int32_t to = std::min(tokenizer.last, length - 1);
      for (int32_t i = from; i <= to; ++i) styles[static_cast<size_t>(i)] = style;
    }
  } while (tokenizer.position < length);
  // The tokenizer's errors (an unclosed string, a stray closer) are the
  // parser's to report; colouring goes on.
  tokenizer.clear_error();
}
