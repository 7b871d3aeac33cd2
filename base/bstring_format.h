// The system's number format (BString::format_double) into a character
// buffer, for writers that put many numbers into one buffer.
#pragma once

namespace bstring_format {

// Room a text of the number format needs, its terminating zero included.
inline constexpr int kTextRoom = 64;

// The text BString::format_double gives, written to out (kTextRoom
// characters) with its terminating zero; its length.
int format_double_text(char* out, double value, int digits, bool trim_zeros, bool append_exponent);

// The significant digits (from the first nonzero one) of that text, for a
// writer that chooses the digit count by them, found without writing it;
// -1 where only the text itself tells.
int format_double_shown(double value, int digits, bool append_exponent);

// The same text by extended-precision arithmetic alone: the form every
// value can take, which format_double_text must give character for
// character.
int format_double_text_extended(char* out, double value, int digits, bool trim_zeros,
                                bool append_exponent);

// The text printf's "%g" gives for value, written to out (kTextRoom
// characters) with its terminating zero; its length. For listings of many
// numbers, which printf formats several times slower.
int printf_g_text(char* out, double value);

}  // namespace bstring_format
