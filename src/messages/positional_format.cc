/*
 * Prints a printf format whose fields may name their arguments by number, in three passes. The
 * first cuts the format into pieces and notes the type that each numbered argument needs; the
 * second reads the arguments in number order; the third prints the pieces in the format's order.
 * The passes are apart because a va_list only moves forward and must be told each type, while a
 * translated format may name argument 2 before argument 1. passed_as chooses the type, which then
 * tells take and append which union member to use. An unsupported field ends the work before any
 * argument is read.
 */
#include "positional_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace torvane {

namespace {

// The C type that a field's argument was passed as, after the default
// promotions.
enum class Passed {
  // Stands both for a conversion that is not supported and for an argument number that no field
  // has named.
  kNone,
  kInt,
  kLong,
  kLongLong,
  kSize,
  kIntMax,
  kPtrDiff,
  kDouble,
  kLongDouble,
  kString,
  kPointer
};

// `passed` says which union member counts. It is set while the format is parsed, before take fills
// the value in.
struct Argument {
  Passed passed = Passed::kNone;
  union {
    int as_int;
    long as_long;
    long long as_long_long;
    size_t as_size;
    intmax_t as_intmax;
    ptrdiff_t as_ptrdiff;
    double as_double;
    long double as_long_double;
    const char* as_string;
    void* as_pointer;
  };
};

// For "%2$5d" the text is "%5d" and the argument 2, a form that a printf without numbered fields
// can print.
struct Piece {
  std::string text;     // literal text, or the field's printf form without its number
  size_t argument = 0;  // from 1; 0 for literal text
};

// The type of the field whose length modifier is `length` and conversion `conversion`.
Passed passed_as(const std::string& length, char conversion) {
  // The format's end is no conversion, though strchr finds it in any set.
  if (conversion == '\0') return Passed::kNone;
  // Signed and unsigned conversions share one type here, as both take the same room among the
  // arguments.
  if (std::strchr("diouxXc", conversion)) {
    if (conversion == 'c') return Passed::kInt;
    if (length == "l") return Passed::kLong;
    if (length == "ll" || length == "q") return Passed::kLongLong;
    if (length == "z") return Passed::kSize;
    if (length == "j") return Passed::kIntMax;
    if (length == "t") return Passed::kPtrDiff;
    return Passed::kInt;  // hh, h and none are promoted to int
  }
  // A float arrives promoted to double, so only "L" changes the type.
  if (std::strchr("eEfFgGaA", conversion)) {
    return length == "L" ? Passed::kLongDouble : Passed::kDouble;
  }
  if (conversion == 's') return Passed::kString;
  if (conversion == 'p') return Passed::kPointer;
  return Passed::kNone;
}

// Takes the list by reference so that the caller's loop goes on from the next argument. A wrong
// type here would misread this argument and could put the later ones out of step.
void take(Argument& argument, va_list& arguments) {
  switch (argument.passed) {
    case Passed::kInt:
      argument.as_int = va_arg(arguments, int);
      break;
    case Passed::kLong:
      argument.as_long = va_arg(arguments, long);
      break;
    case Passed::kLongLong:
      argument.as_long_long = va_arg(arguments, long long);
      break;
    case Passed::kSize:
      argument.as_size = va_arg(arguments, size_t);
      break;
    case Passed::kIntMax:
      argument.as_intmax = va_arg(arguments, intmax_t);
      break;
    case Passed::kPtrDiff:
      argument.as_ptrdiff = va_arg(arguments, ptrdiff_t);
      break;
    case Passed::kDouble:
      argument.as_double = va_arg(arguments, double);
      break;
    case Passed::kLongDouble:
      argument.as_long_double = va_arg(arguments, long double);
      break;
    case Passed::kString:
      argument.as_string = va_arg(arguments, const char*);
      break;
    case Passed::kPointer:
      argument.as_pointer = va_arg(arguments, void*);
      break;
    case Passed::kNone:
      break;
  }
}

// Measures first, then prints: 42 under "%5d" measures 5, so the buffer has 6 bytes for the
// closing zero, and 5 are appended. An empty result or a snprintf error adds nothing.
template <typename T>
void append_field(std::string& out, const char* form, T value) {
  const int length = std::snprintf(nullptr, 0, form, value);
  if (length <= 0) return;
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::snprintf(buffer.data(), buffer.size(), form, value);
  out.append(buffer.data(), static_cast<size_t>(length));
}

// `form` holds exactly one conversion, so one value satisfies it; the switch hands snprintf that
// value in the type it was read as.
void append(std::string& out, const std::string& form, const Argument& argument) {
  const char* f = form.c_str();
  switch (argument.passed) {
    case Passed::kInt:
      append_field(out, f, argument.as_int);
      break;
    case Passed::kLong:
      append_field(out, f, argument.as_long);
      break;
    case Passed::kLongLong:
      append_field(out, f, argument.as_long_long);
      break;
    case Passed::kSize:
      append_field(out, f, argument.as_size);
      break;
    case Passed::kIntMax:
      append_field(out, f, argument.as_intmax);
      break;
    case Passed::kPtrDiff:
      append_field(out, f, argument.as_ptrdiff);
      break;
    case Passed::kDouble:
      append_field(out, f, argument.as_double);
      break;
    case Passed::kLongDouble:
      append_field(out, f, argument.as_long_double);
      break;
    case Passed::kString:
      append_field(out, f, argument.as_string);
      break;
    case Passed::kPointer:
      append_field(out, f, argument.as_pointer);
      break;
    case Passed::kNone:
      break;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// For "%2$d of %1$d" with 7 and 3 the result is "3 of 7". An argument that several fields name is
// read once and printed for each of them.
std::string format_positional(const char* format, va_list arguments) {
  std::vector<Piece> pieces;
  std::vector<Argument> taken(1);  // taken[0] stands for no argument
  size_t next_unnumbered = 1;
  for (const char* at = format; *at != '\0';) {
    if (*at != '%' || at[1] == '%') {
      // "%%" moves on by two characters but adds one "%"; other text runs up to the next "%" or
      // the end.
      const size_t run = *at == '%' ? 2 : std::strcspn(at, "%");
      // Literal text joins the literal piece before it, so "50%% of" becomes the single piece "50%
      // of".
      if (pieces.empty() || pieces.back().argument != 0) pieces.push_back({});
      pieces.back().text.append(at, *at == '%' ? 1 : run);
      at += run;
      continue;
    }
    const char* field = ++at;
    // A number followed by "$" names the argument; else the next is taken.
    size_t number = 0;
    // Read on trial: in "%5d" no "$" follows, so `field` stays put and the 5 is parsed again below
    // as a width.
    const char* digits = field;
    while (is_digit(*digits)) number = number * 10 + size_t(*digits++ - '0');
    if (*digits == '$' && number > 0) {
      field = digits + 1;
    } else {
      number = next_unnumbered++;
    }
    // The parts are skipped in printf's own order: flags, width, precision, length modifier,
    // conversion. Any of them but the conversion may be missing.
    const char* end = field + std::strspn(field, "-+ #0'");
    end += std::strspn(end, "0123456789");
    if (*end == '.') end += 1 + std::strspn(end + 1, "0123456789");
    const char* modifier = end;
    end += std::strspn(end, "hlLqjzt");
    const char conversion = *end;
    const Passed passed = passed_as(std::string(modifier, end), conversion);
    if (passed == Passed::kNone) return std::string();  // "*", %n or no conversion at all
    // A first field "%3$d" makes four slots; 1 and 2 stay kNone until later fields name them.
    if (taken.size() <= number) taken.resize(number + 1);
    taken[number].passed = passed;
    Piece piece{"%", number};
    // Copies from after any "2$" through the conversion character, so flags, width and precision
    // are kept.
    piece.text.append(field, end + 1);
    pieces.push_back(std::move(piece));
    at = end + 1;
  }
  // The arguments in their order, each as the type its fields say.
  va_list copy;
  // Reading from a copy leaves the caller's list where it was; the copy needs its own va_end.
  va_copy(copy, arguments);
  for (size_t number = 1; number < taken.size(); ++number) {
    if (taken[number].passed == Passed::kNone) break;  // a gap: the later ones cannot be reached
    take(taken[number], copy);
  }
  va_end(copy);
  std::string out;
  for (const Piece& piece : pieces) {
    if (piece.argument == 0) {
      out += piece.text;
    } else {
      append(out, piece.text, taken[piece.argument]);
    }
  }
  return out;
}

}  // namespace torvane
