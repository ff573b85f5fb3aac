/*
 * Evaluates arithmetic text in one pass from left to right and keeps named expressions as lines of
 * a text buffer. StringToReal fetches the stored line when the text begins with "@", then an
 * Evaluation object scans it. Run fills a fixed array of tokens, each pairing an operand with the
 * operator on its left; a closing bracket folds its tokens into the one before it, and the end of
 * the text folds the rest. Unknown names go to the caller's procedure, which is called again when
 * a function's bracket closes. Lookups and replacements share the label rule in Find.
 */
#include "numerics/equations/Parser.h"

#include <cmath>
#include <cstring>

#include "base/BufferText.h"
#include "base/EncodeNext.h"
#include "base/LongMath.h"
#include "numerics/Random.h"

namespace Parser {

// Shutdown deletes this buffer, but other code may create it: EquationList::ChooseAndSave does so
// when there is none yet.
Buffer::NamedBuffer EquationsHandle = nullptr;

namespace {

// Each operand opens the slot after it, so the last slot can't hold a finished operand: 99 in a
// row fit, and the 100th gives "Too many tokens". Tokens folded by a closing bracket free their
// slots again.
constexpr int32_t MaxTokens = 100;
constexpr int32_t NameCapacity = 26;   // a name of at most 24 characters
constexpr int32_t WorkCapacity = 1024;  // stored equation lines

// Operator codes 1..13, function codes 14..31 (1 = no function).
enum : uint8_t {
  OpAdd = 1, OpSub, OpMul, OpDiv, OpRem, OpAnd, OpNor, OpOr, OpXor, OpPow, OpGreater, OpLess, OpEqual,
  FnExp = 14, FnLn, FnLog, FnSqrt, FnFloor, FnCeil, FnRound, FnTrunc, FnSin, FnCos, FnTan, FnAsin, FnAcos,
  FnAtan, FnDeg, FnRad, FnAbs, FnExtension,
};
// The value equals OpAdd, which does no harm because operators and functions sit in separate
// fields. Code 0 belongs to neither set, and Run uses it for "no match".
constexpr uint8_t NoFunction = 1;

int32_t Priority(uint8_t op) {
  switch (op) {
    case OpAdd: case OpSub: return 2;
    case OpMul: case OpDiv: case OpRem: return 3;
    case OpPow: return 4;
    case OpGreater: case OpLess: case OpEqual: return 1;
    default: return 0;  // & NOR OR XOR
  }
}

// A token carries the operator to its left, so "1+2*3" becomes 1, +2 and *3. While it waits for
// its operand it may also collect a sign and a function, which apply to that operand alone.
struct ParserToken {
  double value;
  ParserExtensionProc extension;
  ParserExtensionArgs* args;
  int32_t level;
  int32_t priority;
  char name[NameCapacity];
  uint8_t op;
  uint8_t function;
  bool hasValue;
  bool negate;  // a sign in front of the operand, applied once its value is known
};

struct NameEntry {
  const char* name;
  uint8_t code;
};
constexpr NameEntry Functions[] = {
    {"EXP", FnExp},     {"LN", FnLn},         {"LOG", FnLog},       {"SQRT", FnSqrt},     {"FLOOR", FnFloor},
    {"CEIL", FnCeil},   {"ROUND", FnRound},   {"TRUNC", FnTrunc},   {"SIN", FnSin},       {"COS", FnCos},
    {"TAN", FnTan},     {"ASIN", FnAsin},     {"ACOS", FnAcos},     {"ATAN", FnAtan},     {"ARCSIN", FnAsin},
    {"ARCCOS", FnAcos}, {"ARCTAN", FnAtan},   {"DEG", FnDeg},       {"RAD", FnRad},       {"ABS", FnAbs},
};
constexpr NameEntry WordOperators[] = {{"NOR", OpNor}, {"OR", OpOr}, {"XOR", OpXor}};

// The bitwise operators work on the operands rounded half away from zero to
// 32-bit integers (saturating; NaN gives 0) and read the result back as an
// unsigned 32-bit number.
inline uint32_t Bits(double x) { return static_cast<uint32_t>(LongMath::ToInt32Sat(std::round(x))); }

// Nothing is refused here: with IEEE arithmetic 1/0 gives infinity and 0/0 gives NaN, and both
// pass on as ordinary values. Comparisons give 1 or 0, so they can be used in further arithmetic.
double ExecuteTwoOperandOperation(uint8_t op, double a, double b) {
  switch (op) {
    case OpAdd: return a + b;
    case OpSub: return a - b;
    case OpMul: return a * b;
    case OpDiv: return a / b;
    // The quotient is rounded to the nearest integer, not cut off, so the result can be negative
    // for positive operands: 5 % 3 takes the quotient 2 and gives -1.
    case OpRem: return std::remainder(a, b);
    case OpAnd: return static_cast<double>(Bits(a) & Bits(b));
    // Keeps the bits of a that are clear in b: 7 NOR 2 is 7 & ~2 = 5. Swapping the operands
    // changes the result.
    case OpNor: return static_cast<double>(Bits(a) & ~Bits(b));
    case OpOr: return static_cast<double>(Bits(a) | Bits(b));
    case OpXor: return static_cast<double>(Bits(a) ^ Bits(b));
    case OpPow: return LongMath::power(a, b);
    case OpGreater: return a > b ? 1 : 0;
    case OpLess: return a < b ? 1 : 0;
    case OpEqual: return a == b ? 1 : 0;
    default: return b;
  }
}

// Digits are not in this list, so "X1" is read as one name, while "SIN(" ends at the bracket. The
// 0 byte has to be here, or a name at the end of the text would run on into whatever follows it.
bool IsNameTerminator(unsigned char c) {
  switch (c) {
    case 0: case '\t': case ' ': case '%': case '&': case '(': case ')': case '*': case '+': case '-': case '/':
    case '<': case '=': case '>': case '[': case ']': case '^': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// Good for one Run: the depth, the flags and the current slot get their starting values from the
// initializers below and are not reset. The text is referred to and not copied, so it must outlive
// the object.
class Evaluation {
 public:
  Evaluation(Strings::CStr text, Strings::Str error, ParserExtensionProc extension, ParserExtensionArgs* args)
      : s_(text), error_(error), extension_(extension), args_(args) {}

  // True with the value; false with the message in the error text and the
  // position at which the evaluation stopped.
  bool Run(double& result, int32_t& errorPosition);

 private:
  // Returns false so that a caller can set the message, the position and its own status in one
  // expression.
  bool Fail(const char* message, int32_t position) {
    Strings::Assign(error_, Strings::CStr::Z(message));
    failPosition_ = position;
    return false;
  }
  // Clears the slot and makes it the current one. The index may also lie below cur_, which is how
  // a closing bracket steps back over the tokens it has folded.
  bool MakeToken(int32_t index) {
    if (index >= MaxTokens) return false;
    ParserToken& t = tokens_[index];
    t.value = 0;
    t.extension = extension_;
    t.args = args_;
    t.level = depth_;
    t.priority = 2;
    t.name[0] = 0;
    t.op = OpAdd;
    t.function = NoFunction;
    t.hasValue = false;
    t.negate = false;
    cur_ = index;
    return true;
  }
  bool SetOperand(double value, int32_t position);
  bool ApplyFunction(ParserToken& t, int32_t position);
  double CollapsLevel(int32_t first, int32_t last);
  bool Operator(uint8_t op, bool isSign, int32_t position);
  int32_t ExtractIdentifier(int32_t position, char (&name)[NameCapacity]);

  Strings::CStr s_;
  Strings::Str error_;
  ParserExtensionProc extension_;
  ParserExtensionArgs* args_;
  ParserToken tokens_[MaxTokens];
  // Index 0 stays unused, as depth 0 means outside all brackets. Every opening bracket also takes
  // a token, so the depth can't exceed the token index and the token limit keeps both arrays
  // within bounds.
  char brackets_[MaxTokens + 1] = {};
  int32_t owners_[MaxTokens + 1] = {};
  int32_t cur_ = 0;
  int32_t depth_ = 0;
  // Together these flags say what may come next. Both true: start or after an opening bracket,
  // where an operator can only be a sign. Operand only: after an operator, a sign or a function
  // name. Operator only: after an operand or a closing bracket. New syntax must leave them in one
  // of these states.
  bool operandAllowed_ = true;
  bool operatorAllowed_ = true;
  bool afterFunction_ = false;  // only the function's bracket may follow
  int32_t failPosition_ = 0;
};

// Completes the current slot and opens the next one, so that a following operator has a token to
// be stored in. After success cur_ is therefore an unfilled slot, and the finished tokens end at
// cur_ - 1.
bool Evaluation::SetOperand(double value, int32_t position) {
  ParserToken& t = tokens_[cur_];
  t.value = t.negate ? -value : value;
  t.negate = false;
  t.hasValue = true;
  if (!MakeToken(cur_ + 1)) return Fail("Too many tokens", position);
  operandAllowed_ = false;
  operatorAllowed_ = true;
  return true;
}

// Also called for plain brackets, where only the waiting sign is applied. Arguments outside a
// function's domain are not errors: SQRT(-1) gives NaN and the evaluation goes on.
bool Evaluation::ApplyFunction(ParserToken& t, int32_t position) {
  const double x = t.value;
  double r = x;
  switch (t.function) {
    case NoFunction: break;
    case FnExp: r = std::exp(x); break;
    case FnLn: r = std::log(x); break;
    case FnLog: r = std::log10(x); break;
    case FnSqrt: r = std::sqrt(x); break;
    case FnFloor: r = std::floor(x); break;
    case FnCeil: r = std::ceil(x); break;
    case FnRound: r = std::round(x); break;
    case FnTrunc: r = std::trunc(x); break;
    case FnSin: r = std::sin(x); break;
    case FnCos: r = std::cos(x); break;
    case FnTan: r = std::tan(x); break;
    case FnAsin: r = std::asin(x); break;
    case FnAcos: r = std::acos(x); break;
    case FnAtan: r = std::atan(x); break;
    case FnDeg: r = LongMath::RadToDeg(x); break;
    case FnRad: r = LongMath::DegToRad(x); break;
    case FnAbs: r = std::fabs(x); break;
    // Second call of the procedure, now with the bracket's value. There is no text to point into
    // at this stage, so a failure is reported at the closing bracket.
    case FnExtension: {
      const char empty[1] = {0};
      int32_t p = 0;
      bool isValue = false;
      double value = 0;
      if (!t.extension(false, Strings::CStr(t.name, NameCapacity), Strings::CStr(empty, 1), p, x, isValue, value,
                       error_, t.args)) {
        failPosition_ = position;
        return false;
      }
      r = value;
      break;
    }
    default: break;
  }
  // The slot lives on as an ordinary operand, so the function and the sign are cleared to keep
  // them from being applied twice.
  t.function = NoFunction;
  t.value = t.negate ? -r : r;
  t.negate = false;
  return true;
}

// Combines the run of tokens first..last: priorities 4, 3, 2, 1, 0 in turn,
// each pass left to right, every token whose operator has at least that
// priority with the (combined) token before it.
double Evaluation::CollapsLevel(int32_t first, int32_t last) {
  // Works on copies and leaves tokens_ as it was. At least one token is required, since values[0]
  // would otherwise be returned unset; both callers check for this first.
  double values[MaxTokens];
  uint8_t ops[MaxTokens];
  int32_t prios[MaxTokens];
  int32_t m = 0;
  for (int32_t i = first; i <= last; ++i, ++m) {
    values[m] = tokens_[i].value;
    ops[m] = tokens_[i].op;
    prios[m] = tokens_[i].priority;
  }
  for (int32_t p = 4; p >= 0; --p) {
    // Starts at 1 because the first token has no left neighbour in the run, so its operator is
    // ignored. For 1+2*3, pass 3 leaves 1 and 6, and pass 2 gives 7.
    int32_t i = 1;
    while (i < m) {
      if (prios[i] >= p) {
        values[i - 1] = ExecuteTwoOperandOperation(ops[i], values[i - 1], values[i]);
        // Closes the gap at i. The combined value at i - 1 keeps its own operator, which still
        // links it to the token further left.
        for (int32_t k = i + 1; k < m; ++k) {
          values[k - 1] = values[k];
          ops[k - 1] = ops[k];
          prios[k - 1] = prios[k];
        }
        // i stays where it is, so the next token meets the value just combined. That makes equal
        // priorities run from the left: 10-4-3 gives 6, then 3.
        --m;
      } else {
        ++i;
      }
    }
  }
  return values[0];
}

// In the sign position the current slot has no operand to its left, so only its negate flag can
// change. Otherwise the slot was opened by the operand before it, and the operator is stored there
// for the operand still to come.
bool Evaluation::Operator(uint8_t op, bool isSign, int32_t position) {
  if (!operatorAllowed_ || afterFunction_) return Fail("Error parsing", position);
  ParserToken& t = tokens_[cur_];
  if (operandAllowed_) {
    // At the start or directly after an opening bracket: a sign.
    if (!isSign) return Fail("Error parsing", position);
    if (op == OpSub) t.negate = true;
  } else {
    t.op = op;
    t.priority = Priority(op);
  }
  operandAllowed_ = true;
  operatorAllowed_ = false;
  return true;
}

// Stores at most 25 characters but returns the full length. The caller needs that both to refuse
// long names and to find the name's last character.
int32_t Evaluation::ExtractIdentifier(int32_t position, char (&name)[NameCapacity]) {
  int32_t n = 0;
  int32_t p = position;
  while (p < s_.cap && !IsNameTerminator(static_cast<unsigned char>(s_.p[p]))) {
    if (n < NameCapacity - 1) name[n] = Strings::Cap(s_.p[p]);
    ++n;
    ++p;
  }
  name[n < NameCapacity - 1 ? n : NameCapacity - 1] = 0;
  return n;
}

// Each case sets ok and moves pos past what it consumed. A break inside a case leaves only the
// switch, so the test of ok after it is what ends the loop on an error. The result is written on
// success only.
bool Evaluation::Run(double& result, int32_t& errorPosition) {
  (void)MakeToken(0);  // the first slot is always there
  tokens_[0].priority = 0;
  int32_t pos = 0;
  bool failed = false;
  for (;;) {
    // A text that fills its whole capacity without a 0 byte or ";" is refused here, before
    // anything is read beyond it.
    if (pos >= s_.cap) {
      failed = !Fail("String overflow", pos);
      break;
    }
    const unsigned char c = static_cast<unsigned char>(s_.p[pos]);
    if (c == 0 || c == ';') break;
    if (c == ' ' || c == '\t') {
      ++pos;
      continue;
    }
    bool ok = true;
    switch (c) {
      case '(': case '[': case '{': {
        // afterFunction_ needs no test, because a bracket is just what a function name waits for,
        // and operandAllowed_ is still true then.
        if (!operandAllowed_) {
          ok = Fail("Error parsing", pos);
          break;
        }
        // The slot before the bracket keeps the operator, sign and function that apply to the
        // whole bracket, and later takes its value. The contents start one slot further on.
        owners_[depth_ + 1] = cur_;
        ++depth_;
        brackets_[depth_] = static_cast<char>(c);
        if (!MakeToken(cur_ + 1)) {
          ok = Fail("Too many tokens", pos);
          break;
        }
        operandAllowed_ = operatorAllowed_ = true;
        afterFunction_ = false;
        ++pos;
        break;
      }
      case ')': case ']': case '}': {
        if (depth_ == 0) {
          ok = Fail("Error brackets", pos);
          break;
        }
        const char open = brackets_[depth_];
        if ((c == ')' && open != '(') || (c == ']' && open != '[') || (c == '}' && open != '{')) {
          ok = Fail("Error bracket mismatch", pos);
          break;
        }
        // Catches a bracket that ends in an operator, a lone sign or a function name, such as
        // "(2+)" or "(-)", before its tokens are folded.
        if (!operatorAllowed_) {
          ok = Fail("Error parsing", pos);
          break;
        }
        const int32_t owner = owners_[depth_];
        // Nothing was read since the opening bracket, so CollapsLevel would get an empty run.
        if (cur_ == owner + 1 && !tokens_[cur_].hasValue) {
          ok = Fail("Error empty bracket", pos);
          break;
        }
        ParserToken& t = tokens_[owner];
        // In 2*(3+4) the owner is token 1, which holds the "*", and tokens 2 and 3 hold 3 and +4.
        // They fold to 7 in token 1, slot 2 becomes the current one, and the end of the text folds
        // 2*7 to 14.
        t.value = CollapsLevel(owner + 1, cur_ - 1);
        if (!ApplyFunction(t, pos)) {
          ok = false;
          break;
        }
        t.hasValue = true;
        --depth_;
        (void)MakeToken(owner + 1);  // the bracket's tokens are consumed: the slot after it is free
        operandAllowed_ = false;
        operatorAllowed_ = true;
        ++pos;
        break;
      }
      case '+': ok = Operator(OpAdd, true, pos); ++pos; break;
      case '-': ok = Operator(OpSub, true, pos); ++pos; break;
      case '*': ok = Operator(OpMul, false, pos); ++pos; break;
      case '/': ok = Operator(OpDiv, false, pos); ++pos; break;
      case '%': ok = Operator(OpRem, false, pos); ++pos; break;
      case '^': ok = Operator(OpPow, false, pos); ++pos; break;
      case '&': ok = Operator(OpAnd, false, pos); ++pos; break;
      case '<': ok = Operator(OpLess, false, pos); ++pos; break;
      case '=': ok = Operator(OpEqual, false, pos); ++pos; break;
      case '>': ok = Operator(OpGreater, false, pos); ++pos; break;
      default: {
        // A number has to begin with a digit: ".5" falls through to "Illegal character".
        if (c >= '0' && c <= '9') {
          if (!operandAllowed_ || afterFunction_) {
            ok = Fail("Error parsing", pos);
            break;
          }
          int32_t next = pos;
          double value = 0;
          // A conversion that succeeds without moving forward is refused too, as the same digit
          // would be met again on the next round.
          if (!EncodeNext::Engineering(s_, next, value) || next <= pos) {
            ok = Fail("Error encoding", pos);
            break;
          }
          ok = SetOperand(value, pos);
          pos = next;
          break;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
          char name[NameCapacity];
          const int32_t length = ExtractIdentifier(pos, name);
          if (length >= NameCapacity - 1) {
            ok = Fail("String overflow", pos);
            break;
          }
          const int32_t last = pos + length - 1;
          uint8_t code = 0;
          // Word operators come before the operand test below, because they are expected exactly
          // where an operand is not allowed. 3 OR 5 gives 7.
          for (const NameEntry& w : WordOperators) {
            if (std::strcmp(name, w.name) == 0) code = w.code;
          }
          if (code != 0) {
            ok = Operator(code, false, pos);
            pos = last + 1;
            break;
          }
          if (!operandAllowed_ || afterFunction_) {
            ok = Fail("Error parsing", pos);
            break;
          }
          for (const NameEntry& f : Functions) {
            if (std::strcmp(name, f.name) == 0) code = f.code;
          }
          if (code != 0) {
            // The function goes into the waiting slot beside any operator or sign already there.
            // operandAllowed_ stays true so that the bracket is accepted.
            tokens_[cur_].function = code;
            afterFunction_ = true;
            operatorAllowed_ = false;
            pos = last + 1;
            break;
          }
          // Built-in names are tried before the caller's procedure, which therefore can't redefine
          // PI or E. RANDOM draws a new number each time it occurs in the text.
          double constant = 0;
          bool isConstant = true;
          if (std::strcmp(name, "PI") == 0) {
            constant = 3.141592653589793;
          } else if (std::strcmp(name, "E") == 0) {
            constant = 2.718281828459045;
          } else if (std::strcmp(name, "INF") == 0) {
            constant = LongMath::Inf;
          } else if (std::strcmp(name, "NAN") == 0) {
            constant = LongMath::NaN;
          } else if (std::strcmp(name, "RANDOM") == 0) {
            constant = Random::Random();
          } else {
            isConstant = false;
          }
          if (isConstant) {
            ok = SetOperand(constant, pos);
            pos = last + 1;
            break;
          }
          // Starts on the name's last character. The procedure may move it forward over text it
          // reads itself, and the scan resumes one character after it.
          int32_t p = last;
          bool isValue = false;
          double value = 0;
          if (extension_ == nullptr) {
            ok = Fail("Unknown token", pos);
            break;
          }
          if (!extension_(true, Strings::CStr(name, NameCapacity), s_, p, LongMath::NaN, isValue, value, error_,
                          args_)) {
            failPosition_ = p;
            ok = false;
            break;
          }
          if (isValue) {
            ok = SetOperand(value, pos);
          } else {
            ParserToken& t = tokens_[cur_];
            t.function = FnExtension;
            // The name is kept in the token because the procedure needs it again at the closing
            // bracket, when the local copy is gone.
            std::memcpy(t.name, name, sizeof name);
            afterFunction_ = true;
            operatorAllowed_ = false;
          }
          pos = p + 1;
          break;
        }
        ok = Fail("Illegal character", pos);
        break;
      }
    }
    if (!ok) {
      failed = true;
      break;
    }
  }
  // An open bracket is reported ahead of a dangling operator or function name, so "(2+" gives
  // "Error brackets" and "2+" gives "Error parsing".
  if (!failed) {
    // The scan reached the end of the text.
    // Fail only sets the message; the refusal is the return below.
    if (depth_ > 0) {
      (void)Fail("Error brackets", pos);  // sets the message; FALSE below
    } else if (!operatorAllowed_ || afterFunction_) {
      (void)Fail("Error parsing", pos);  // sets the message; FALSE below
    } else {
      // cur_ is still 0 when no operand was read, so an empty text or one that starts with ";"
      // evaluates to 0 and counts as a success.
      result = cur_ == 0 ? 0.0 : CollapsLevel(0, cur_ - 1);
      return true;
    }
  }
  if (Strings::Length(error_) == 0) (void)Fail("Error parsing", failPosition_);  // an extension failed without a text
  errorPosition = failPosition_;
  return false;
}

bool LineMatches(const char* line, int32_t lineCap, Strings::CStr label, int32_t labelLength) {
  for (int32_t k = 0; k < labelLength; ++k) {
    if (k >= lineCap || line[k] == 0) return false;
    if (Strings::Cap(line[k]) != Strings::Cap(label.p[k])) return false;
  }
  if (labelLength >= lineCap) return true;
  const char next = line[labelLength];
  return next == 0 || next == ' ' || next == '\t';
}

// Line text and number of the line of `label`; 0 when none.
int32_t Find(Strings::CStr label, Strings::Str line) {
  Strings::Clear(line);
  if (EquationsHandle == nullptr) return 0;
  const int32_t labelLength = Strings::Length(label);
  // An empty label would match any line that is empty or begins with a blank or tab.
  if (labelLength == 0) return 0;
  const int32_t count = BufferText::RecordCount(EquationsHandle);
  // The first match wins, so a second line appended under the same label is not reached. When
  // nothing matches, `line` still holds the last line read, and callers must go by the returned
  // number.
  for (int32_t i = 1; i <= count; ++i) {
    BufferText::Get(EquationsHandle, i, line);
    if (LineMatches(line.p, line.cap, label, labelLength)) return i;
  }
  return 0;
}

void Strip(Strings::Str line, int32_t labelLength) {
  Strings::DelString(line, 0, labelLength);
  Strings::TrimLeading(line, ' ');
  Strings::TrimLeading(line, '\t');
}

void ParamLabel(Strings::CStr label, Strings::Str paramLabel) {
  Strings::Assign(paramLabel, label);
  // Without the test an empty label would lose its terminator.
  if (Strings::Length(paramLabel) > 0) paramLabel.p[0] = '#';
}

// The blank is what LineMatches expects after a label: "@fit" and "2*PI" are stored as "@fit
// 2*PI".
void Compose(Strings::Str line, Strings::CStr label, Strings::CStr text) {
  Strings::Assign(line, label);
  Strings::Concat(line, " ");
  Strings::Concat(line, text);
}

}  // namespace

bool StringToReal(Strings::CStr text, double& result, Strings::Str error, int32_t& errorPosition,
                  ParserExtensionProc extension, ParserExtensionArgs* args) {
  result = LongMath::NaN;
  Strings::Clear(error);
  errorPosition = 0;
  int32_t first = 0;
  while (first < text.cap && text.p[first] == ' ') ++first;
  if (first < text.cap && text.p[first] == '@') {
    char work[WorkCapacity];
    // The whole text serves as the label, so nothing can be calculated with the equation in the
    // same text. Run has no case for "@" and refuses it as an illegal character, which keeps one
    // stored equation from evaluating another.
    if (FindEquation(text, work) == 0) {
      Strings::Assign(error, "Equation not found");
      return false;
    }
    Evaluation e(Strings::CStr(work, WorkCapacity), error, extension, args);
    double value = 0;
    if (!e.Run(value, errorPosition)) return false;
    result = value;
    return true;
  }
  Evaluation e(text, error, extension, args);
  // Run writes to a local value, so the caller's result keeps the NaN set above when the
  // evaluation fails.
  double value = 0;
  if (!e.Run(value, errorPosition)) return false;
  result = value;
  return true;
}

int32_t FindEquation(Strings::CStr label, Strings::Str line) {
  const int32_t n = Find(label, line);
  if (n > 0) Strip(line, Strings::Length(label));
  return n;
}

int32_t FindEquationAndParams(Strings::CStr label, Strings::Str expression, Strings::Str params) {
  Strings::Clear(params);
  const int32_t n = FindEquation(label, expression);
  if (n == 0) return 0;
  char paramLabel[WorkCapacity];
  ParamLabel(label, paramLabel);
  // A buffer of its own, because a failed search leaves some other line in it; only a match is
  // copied to `params`.
  char line[WorkCapacity];
  if (FindEquation(paramLabel, line) > 0) Strings::Assign(params, line);
  return n;
}

int32_t ReplaceEquation(Strings::CStr label, Strings::CStr expression) {
  char line[WorkCapacity];
  const int32_t n = Find(label, line);
  if (n == 0) return 0;
  // The line is rebuilt from the caller's label, so it takes over the caller's spelling in
  // capitals or small letters. Anything else that stood on the old line is dropped.
  Compose(line, label, expression);
  return BufferText::Replace(EquationsHandle, n, line) ? n : 0;
}

int32_t ReplaceEquationAndParams(Strings::CStr label, Strings::CStr expression, Strings::CStr params) {
  const int32_t n = ReplaceEquation(label, expression);
  if (n == 0) return 0;
  char paramLabel[WorkCapacity];
  ParamLabel(label, paramLabel);
  char line[WorkCapacity];
  int32_t p = Find(paramLabel, line);
  if (p == 0) {
    p = n + 1;
    if (!BufferText::Insert(EquationsHandle, p, 1)) return 0;
  }
  Compose(line, paramLabel, params);
  return BufferText::Replace(EquationsHandle, p, line) ? p : 0;
}

void AppendEquation(Strings::CStr label, Strings::CStr expression) {
  if (EquationsHandle == nullptr) return;
  char line[WorkCapacity];
  Compose(line, label, expression);
  BufferText::Append(EquationsHandle, line);
}

void AppendEquationAndParams(Strings::CStr label, Strings::CStr expression, Strings::CStr params) {
  if (EquationsHandle == nullptr) return;
  // The order of the two calls puts the parameter line directly after its equation.
  AppendEquation(label, expression);
  char paramLabel[WorkCapacity];
  ParamLabel(label, paramLabel);
  AppendEquation(paramLabel, params);
}

bool EmptyExtensionProc(bool, Strings::CStr, Strings::CStr, int32_t&, double, bool& isValue, double&,
                        Strings::Str error, ParserExtensionArgs*) {
  isValue = false;
  Strings::Assign(error, "Unknown token");
  return false;
}

bool ExtractArgumentsString(Strings::CStr text, int32_t& position, Strings::Str argument, Strings::Str error) {
  Strings::Clear(argument);
  int32_t p = position + 1;
  while (p < text.cap && text.p[p] == ' ') ++p;
  if (p >= text.cap) {
    position = p;
    Strings::Assign(error, "String overflow");
    return false;
  }
  const char open = text.p[p];
  char close;
  switch (open) {
    case '(': close = ')'; break;
    case '[': close = ']'; break;
    case '{': close = '}'; break;
    default:
      position = p;
      Strings::Assign(error, "Error brackets");
      return false;
  }
  // Counts inner brackets of the same kind. For "F(a(b)c)" with the position at 0, the argument
  // becomes "a(b)c" and the position ends at 7, the outer closing bracket, from where Run can go
  // on at p + 1.
  int32_t nested = 0;
  int32_t n = 0;
  for (++p;; ++p) {
    if (p >= text.cap) {
      position = p;
      Strings::Assign(error, "String overflow");
      return false;
    }
    const char c = text.p[p];
    if (c == 0) {
      position = p;
      Strings::Assign(error, "Error brackets");
      return false;
    }
    if (c == close) {
      if (nested == 0) break;
      --nested;
    } else if (c == open) {
      ++nested;
    }
    // Two places stay free: with a capacity of 10, eight characters fit and the ninth is refused.
    // The 0 byte written after every character keeps the argument terminated on each way out.
    if (n >= argument.cap - 2) {
      position = p;
      Strings::Assign(error, "String overflow");
      return false;
    }
    argument.p[n++] = c;
    argument.p[n] = 0;
  }
  position = p;
  if (n == 0) {
    Strings::Assign(error, "Error empty bracket");
    return false;
  }
  return true;
}

void InitModule() {
  EquationsHandle = nullptr;
  Random::Init(-2, 0);
}

void Shutdown() {
  if (EquationsHandle != nullptr) Buffer::Delete(EquationsHandle);
  // Cleared so that lookups see "no store" and a second Shutdown does nothing.
  EquationsHandle = nullptr;  // never left pointing at a released buffer
}

void ModuleInit() {
  static bool done = false;
  // A second run would reach InitModule again, which would drop the pointer to a loaded store
  // without deleting it and restart the random sequence. The modules used here are initialized
  // before it, as it calls Random::Init.
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  EncodeNext::ModuleInit();
  LongMath::ModuleInit();
  Random::ModuleInit();
  Strings::ModuleInit();
  InitModule();
}

}  // namespace Parser
