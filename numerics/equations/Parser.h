// Parser: the expression parser and the store of named equations.
//
// `Parser::StringToReal` evaluates one arithmetic expression given as text:
// numbers (with engineering prefixes: 2m, 3 k, 1,5), the constants PI, E,
// INF, NAN and RANDOM, the binary operators + - * / % ^ & NOR OR XOR > < =,
// a leading sign, three kinds of brackets, the functions EXP LN LOG SQRT
// FLOOR CEIL ROUND TRUNC SIN COS TAN ASIN ACOS ATAN (ARCSIN ARCCOS ARCTAN)
// DEG RAD ABS, and every further name the caller's extension procedure knows.
// Names are case-insensitive. The text ends at a 0 byte or at ";". A text
// beginning with "@" names a stored equation whose expression is evaluated.
//
// Priorities: ^ (4); * / % (3); + - (2); > < = (1); & NOR OR XOR (0).
// Operators of one priority apply left to right (2^3^2 = 64). A sign stands
// only at the start or directly after an opening bracket and negates the
// operand as soon as its value is known (-2^2 = 4, -SIN(1) = -sin 1); after
// another operator it is an error (2 * -3; write 2 * (-3)).
//
// Texts that have no defined meaning are refused with "Error parsing": an
// operator other than a sign at the start or after an opening bracket, an
// operator at the end, an opening bracket directly after an operand or a
// closing bracket (2(3)), and a function name not followed by a bracket.
//
// The store of named equations is one text buffer, `EquationsHandle`, of
// lines "label expression" (labels are written "@name") and parameter lines
// "#name parameters" directly after their equation. A label matches a line
// when the line begins with the whole label (letters compared without regard
// to case) followed by a blank, a tab or the end of the line, so "@fit" never
// finds "@fit2".
//
// One evaluation allocates nothing; main thread only.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/Strings.h"

// The record in which a caller describes the situation of an evaluation; the
// parser hands it through to the extension procedure untouched. Defined by
// the program's parser extension.
struct ParserExtensionArgs;

// The extension procedure. Called with lookup = true for every name the
// parser does not know (name in capitals, capacity 26; text and position at
// the name's last character; argument NaN): false ends the evaluation with
// the procedure's error text; true with isValue makes the name an operand of
// value `result`; true without isValue declares a function of the bracketed
// argument that follows. Called with lookup = false to apply such a
// function: empty text, position 0, argument = the bracket's value; writes
// `result` and returns true, or false with an error text. The procedure may
// advance the position past text it consumed itself.
using ParserExtensionProc = bool (*)(bool lookup, Strings::CStr name, Strings::CStr text, int32_t& position,
                                     double argument, bool& isValue, double& result, Strings::Str error,
                                     ParserExtensionArgs* args);

namespace Parser {

// The store of named equations: a text buffer, nil while none are loaded.
extern Buffer::NamedBuffer EquationsHandle;

// Evaluates `text`. True: result holds the value, error is empty. False:
// result is NaN, error holds the message and errorPosition the index (from
// 0, in the evaluated text; for "@" texts in the stored expression) at which
// the evaluation stopped.
bool StringToReal(Strings::CStr text, double& result, Strings::Str error, int32_t& errorPosition,
                  ParserExtensionProc extension, ParserExtensionArgs* args);

// Named equations. Each returns the number of the line found or written (from
// 1), 0 when there is no store or the label is not found.
// The expression of `label`: the rest of its line after the label, leading
// blanks, then leading tabs removed.
int32_t FindEquation(Strings::CStr label, Strings::Str line);
// Also the parameter text (of the label with its first character made "#"),
// empty when that label has no line.
int32_t FindEquationAndParams(Strings::CStr label, Strings::Str expression, Strings::Str params);
// Replaces the line of `label` by "label expression".
int32_t ReplaceEquation(Strings::CStr label, Strings::CStr expression);
// ReplaceEquation, then replaces the parameter line, or inserts one directly
// after the equation line; returns the parameter line's number.
int32_t ReplaceEquationAndParams(Strings::CStr label, Strings::CStr expression, Strings::CStr params);
// Appends "label expression" (no test for an existing label).
void AppendEquation(Strings::CStr label, Strings::CStr expression);
void AppendEquationAndParams(Strings::CStr label, Strings::CStr expression, Strings::CStr params);

// The minimal extension procedure: every name is "Unknown token".
bool EmptyExtensionProc(bool lookup, Strings::CStr name, Strings::CStr text, int32_t& position, double argument,
                        bool& isValue, double& result, Strings::Str error, ParserExtensionArgs* args);

// Reads the bracketed argument after a name (position on the name's last
// character) into `argument`, leaving the position on the closing bracket.
// Nested brackets of the same kind are copied; the other kinds are plain
// characters. Errors: "Error brackets", "String overflow" (also for an
// argument that reaches argument capacity - 1), "Error empty bracket".
bool ExtractArgumentsString(Strings::CStr text, int32_t& position, Strings::Str argument, Strings::Str error);

void InitModule();  // no store; seeds the random generator (-2, kind 0)
void Shutdown();    // deletes the store
void ModuleInit();

}  // namespace Parser
