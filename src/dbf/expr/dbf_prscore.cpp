/*
 * Compiles expression text into a chain of records and runs it. Tokenize turns the text into
 * vocabulary words and new constant words. CheckSyntax drops redundant NOTs and rejects bad
 * neighbours. BuildTree nests the words by precedence into records that FRecords owns.
 * CheckArgumentTypes may move a record to another word of the same name, and FoldConstants may
 * evaluate fixed parts in advance. LinkChain then flattens the tree children-first into the
 * FFirstRec..FLastRec list, which RunChain walks, jumping past operands that cannot change the
 * result. ClearCompiled frees the records and the constant words together; FVocabulary, which is
 * kept sorted by name, outlives both.
 */
#include "dbf/expr/dbf_prscore.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/settings.h"

namespace dbf {
namespace {

using platform::EParserException;

// Brackets and commas are vocabulary words too; they are told apart by the result kind they
// report, not by their text.
bool IsLeftBracket(const TExprWord* word) {
  return word->ResultType() == rkLeftBracket;
}
bool IsRightBracket(const TExprWord* word) {
  return word->ResultType() == rkRightBracket;
}
bool IsComma(const TExprWord* word) {
  return word->ResultType() == rkComma;
}
// Compares the stored name exactly with "not", so the NOT word must be registered under that
// spelling.
bool IsNotWord(const TExprWord* word) {
  return word->Name() == "not";
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexLetter(char c) {
  return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Only ASCII letters, digits and '_' build names; any byte above 127 ends a name and becomes a
// token of its own.
bool IsNameChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// Compared as unsigned, so bytes of 128 and above count as text, not as blanks.
bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// The logical literals .T. .F. .Y. .N. (either case) at `p`; 0 when none starts there, else
// 'T' or 'F'.
char LogicalLiteralAt(std::string_view s, size_t p) {
  // Needs three characters from `p`: in ".t." of size 3, p = 0 passes because 0 + 2 < 3, while
  // ".t" is refused.
  if (p + 2 >= s.size() || s[p] != '.' || s[p + 2] != '.') return 0;
  switch (s[p + 1]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return 'T';
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return 'F';
    default:
      return 0;
  }
}

std::string_view TrimBlanksAndControls(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// Parses through 64 bits first, so "3000000000" is read and then refused for exceeding INT32_MAX
// instead of wrapping.
int32_t IntegerOfText(std::string_view text) {
  int64_t value = 0;
  if (!platform::TryStrToInt64(text, value) || value < INT32_MIN || value > INT32_MAX)
    throw platform::EConvertError("'" + QuotedPart(text) + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

int32_t PrecedenceOf(const TExprWord* word) {
  // Only functions and operators are function words.
  return static_cast<const TFunction*>(word)->Precedence();
}

// Position of the first function or operator outside brackets in [from, last), or `last`.
int32_t NextTopLevelFunction(const TExprCollection& list, int32_t from, int32_t last) {
  // Depth counts open brackets; any function or operator inside brackets belongs to a nested range
  // and is skipped.
  int32_t depth = 0;
  for (int32_t i = from; i < last; ++i) {
    const TExprWord* word = list[i];
    if (IsLeftBracket(word)) {
      ++depth;
    } else if (IsRightBracket(word)) {
      --depth;
    } else if (depth <= 0 && word->IsFunctionWord()) {
      return i;
    }
  }
  return last;
}

// A value record reads the word's value at Args[0] and, for texts, their length at Args[1]:
// a fixed length, or the length kept beside the text.
void SetValueArgs(TExprRecord* rec, TExprWord* word) {
  // Args[1] takes the fixed length's address when the word has one (FixedLength >= 0); otherwise
  // it takes the address of the length kept as the text loads, which may be null.
  rec->Args[0] = word->ValueAddress();
  if (word->FixedLength() >= 0) {
    rec->Args[1] = reinterpret_cast<char*>(word->FixedLengthAddress());
  } else {
    rec->Args[1] = const_cast<char*>(reinterpret_cast<const char*>(word->TextLengthAddress()));
  }
}

}  // namespace

std::string QuotedPart(std::string_view text) {
  // Error messages quote at most kMaxQuotedLength characters of the offending text, then "...".
  if (text.size() <= kMaxQuotedLength) return std::string(text);
  return std::string(text.substr(0, kMaxQuotedLength)) + "...";
}

TCustomExpressionParser::TCustomExpressionParser() {
  // The result buffer exists from construction on, so LinkChain always has a buffer to write into,
  // even for a first compile.
  FResultBuf = NewExprBuffer(FResultSize);
  FResultPos = FResultBuf;
}

TCustomExpressionParser::~TCustomExpressionParser() {
  // Qualified so that the base version frees the records and constants before the buffer they may
  // point into is deleted.
  TCustomExpressionParser::ClearCompiled();
  delete[] FResultBuf;
}

TExprRecord* TCustomExpressionParser::NewRecord() {
  // Each record is heap-allocated on its own, so pointers handed out stay valid while FRecords
  // grows.
  FRecords.push_back(std::make_unique<TExprRecord>());
  return FRecords.back().get();
}

TExprWord* TCustomExpressionParser::FindWord(std::string_view name) const {
  int32_t index = 0;
  // SearchSorted may land on any of several words that share a name; FindWordIndex chooses among
  // them.
  return FVocabulary.SearchSorted(name, index) ? FVocabulary[index] : nullptr;
}

namespace {

// A function called by name, as opposed to an operator, a value or punctuation.
bool IsCalledByName(const TExprWord* word) {
  return word->IsFunctionWord() && !word->IsOperatorWord();
}

}  // namespace

// Example: with a field DAY and the function DAY in the vocabulary, "DAY(" asks for calledByName =
// true and gets the function, while "DAY" alone gets the field.
int32_t TCustomExpressionParser::FindWordIndex(std::string_view name, bool calledByName) const {
  int32_t index = 0;
  if (!FVocabulary.SearchSorted(name, index)) return -1;
  // Words of one name lie side by side: a field may share its name with a function (DAY,
  // YEAR, LEFT); the word written before "(" is the function, elsewhere the field.
  int32_t first = index;
  while (first > 0 && CompareWordNames(FVocabulary[first - 1]->Name(), name) == 0) --first;
  for (int32_t i = first;
       i < FVocabulary.Count() && CompareWordNames(FVocabulary[i]->Name(), name) == 0; ++i)
    if (IsCalledByName(FVocabulary[i]) == calledByName) return i;
  return -1;
}

// ---- compiling ----

void TCustomExpressionParser::CompileText(std::string_view text) {
  // Empty text compiles nothing and leaves any existing chain in place.
  if (text.empty()) return;
  // Only the records this attempt adds are dropped on failure; records of a chain already compiled
  // are kept.
  const size_t recordsBefore = FRecords.size();
  try {
    TExprCollection list(10);
    Tokenize(text, list);
    CheckSyntax(list);
    int height = 0;
    TExprRecord* root = BuildTree(list, {0, list.Count()}, 0, height);
    FFirstRec = nullptr;
    CheckArgumentTypes(root);
    // Kinds ordered after rkString are not values, so a root of such a kind cannot give a result.
    if (root->Word->ResultType() > rkString) throw EParserException("Expression has no value");
    if (FFoldConstants) root = FoldConstants(root);
    FFirstRec = nullptr;
    FLastRec = nullptr;
    // The position is rewound so that the root's record is the one that resets the result buffer
    // at evaluation.
    FResultPos = FResultBuf;
    LinkChain(root, &FResultBuf, &FResultSize, &FResultPos);
  } catch (...) {
    // Frees this attempt's records and empties the chain before rethrowing, so a failed compile
    // leaves nothing runnable.
    FRecords.erase(FRecords.begin() + static_cast<std::ptrdiff_t>(recordsBefore), FRecords.end());
    FFirstRec = nullptr;
    FLastRec = nullptr;
    FResultPos = FResultBuf;
    throw;
  }
}

// ---- tokenizer ----

void TCustomExpressionParser::ReadNumber(std::string_view s, size_t& p, bool hex) const {
  // Reads digits, then an optional fraction after FDecimalPoint, then an optional exponent with a
  // lowercase 'e' and a sign, as in "1.5e-3". In hex, 'e' is a digit and the first loop takes it.
  const size_t n = s.size();
  while (p < n && (IsDigit(s[p]) || (hex && IsHexLetter(s[p])))) ++p;
  if (p < n && s[p] == FDecimalPoint) {
    ++p;
    while (p < n && IsDigit(s[p])) ++p;
  }
  if (p < n && s[p] == 'e') {
    ++p;
    if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    while (p < n && IsDigit(s[p])) ++p;
  }
}

void TCustomExpressionParser::ReadToken(std::string_view s, size_t& p, size_t& start,
                                        bool& isConstant) const {
  const size_t n = s.size();
  isConstant = false;
  start = p;
  while (start < n && s[start] == ' ') ++start;
  p = start;
  if (start >= n) return;

  const char c = s[p];
  auto nextIs = [&](std::string_view chars) {
    return p + 1 < n && chars.find(s[p + 1]) != chars.npos;
  };
  // Tested before the decimal point, so ".T." becomes a logical literal and ".5" a number.
  if (LogicalLiteralAt(s, p) != 0) {
    p += 3;
    isConstant = true;
  } else if (c == FHexPrefix) {
    ++p;
    const size_t digits = p;
    ReadNumber(s, p, true);
    // The prefix followed by no hex digit is not a number; the run of name characters after it is
    // read as a name.
    isConstant = p > digits;
    if (!isConstant)
      while (p < n && IsNameChar(s[p])) ++p;
  } else if (c == FDecimalPoint || IsDigit(c)) {
    ReadNumber(s, p, false);
    isConstant = true;
  } else if (c == '\'' || c == '"') {
    // A text runs to the next quote of the same kind and has no escapes; without a closing quote
    // it takes the rest of the input, which AddToken detects.
    const size_t close = s.find(c, p + 1);
    p = close == s.npos ? n : close + 1;
    isConstant = true;
  } else if (IsNameChar(c)) {
    while (p < n && IsNameChar(s[p])) ++p;
  } else if (c == '<' || c == '>' || c == '=') {
    // Takes two characters when a second '<', '=' or '>' follows, so "<=", "<>", ">=" and "==" are
    // single tokens, as are "=<" and "><".
    p += nextIs("<=>") ? 2 : 1;
  } else if (c == '&' || c == '|') {
    p += nextIs(std::string_view(&c, 1)) ? 2 : 1;
  } else if (c == ':' || c == '!') {
    p += nextIs("=") ? 2 : 1;
  } else if (c == '+' || c == '-') {
    const char twice[] = {c, c};
    // "++" and "--" are one token only when the vocabulary holds such a word; otherwise "--5"
    // becomes two minus signs.
    p += nextIs(std::string_view(&c, 1)) && FindWord(std::string_view(twice, 2)) ? 2 : 1;
  } else {
    ++p;
  }
}

void TCustomExpressionParser::AddToken(TExprCollection& list, std::string_view token,
                                       bool isConstant, bool beforeBracket) {
  if (isConstant) {
    std::string text(token);
    const bool quoted = text[0] == '\'' || text[0] == '"';
    // UnterminatedText decides what happens; when it returns, the text is kept as a constant as it
    // stands.
    if (quoted && (text.size() < 2 || text.back() != text[0])) UnterminatedText(text);
    // Only a token of exactly three characters is a logical literal.
    if (const char logical = LogicalLiteralAt(text, 0); logical != 0 && text.size() == 3) {
      auto constant = std::make_unique<TBooleanConstant>(text, logical == 'T');
      list.Add(constant.get());
      FConstants.Add(constant.release());
      return;
    }
    if (text[0] == FHexPrefix) {
      // The prefix becomes '$' before conversion, and the value's decimal text replaces the token,
      // so it takes the integer branch below.
      text[0] = '$';
      text = std::to_string(IntegerOfText(text));
    }
    std::unique_ptr<TExprWord> constant;
    if (text[0] == '\'' || text[0] == '"') {
      constant = std::make_unique<TStringConstant>(text);
    } else if (const size_t point = text.find(FDecimalPoint); point != text.npos) {
      // The expression's decimal point is swapped for the platform separator before the float
      // constant is made from the text: with ',' as separator, "1.5" becomes "1,5".
      text[point] = platform::Settings().DecimalSeparator;
      constant = std::make_unique<TFloatConstant>(text, text);
    } else {
      // Without a decimal point the constant must fit 32 bits; "3000000000" throws rather than
      // turning into a float.
      constant = std::make_unique<TIntegerConstant>(IntegerOfText(text));
    }
    list.Add(constant.get());
    FConstants.Add(constant.release());
    return;
  }
  // A token that is empty after trimming adds no word.
  if (token.empty()) return;
  TExprWord* word = FindWord(token);
  // A function's name not followed by "(" names a field of that name, if any.
  if (word != nullptr && IsCalledByName(word) != beforeBracket) {
    int32_t index = FindWordIndex(token, beforeBracket);
    // No value word of that name yet, but the derived parser says it names a variable: it is bound
    // now, then looked up again.
    if (index < 0 && !beforeBracket && NamesVariable(std::string(token))) {
      ResolveUnknownName(std::string(token));
      index = FindWordIndex(token, false);
    }
    if (index >= 0) word = FVocabulary[index];
  }
  // Unknown names go to the derived parser's hooks, which may add a word; if the lookup still
  // fails, compiling stops.
  if (word == nullptr) {
    const std::string name(token);
    if (beforeBracket) {
      ResolveUnknownFunction(name);
    } else {
      ResolveUnknownName(name);
    }
    word = FindWord(token);
    if (word == nullptr)
      throw EParserException("Unknown variable '" + QuotedPart(name) + "' found.");
  }
  list.Add(word);
}

// A text of blanks alone leaves the list empty, and BuildTree then reports "Operand/function
// missing".
void TCustomExpressionParser::Tokenize(std::string_view text, TExprCollection& list) {
  const std::string_view s = TrimBlanksAndControls(text);
  size_t p = 0;
  do {
    size_t start = 0;
    bool isConstant = false;
    ReadToken(s, p, start, isConstant);
    const std::string_view token = TrimBlanksAndControls(s.substr(start, p - start));
    size_t next = p;
    while (next < s.size() && s[next] == ' ') ++next;
    // A name counts as before a bracket when "(" follows after any number of spaces.
    AddToken(list, token, isConstant && !token.empty(), next < s.size() && s[next] == '(');
  } while (p < s.size());
}

// ---- syntax pass ----

void TCustomExpressionParser::CheckSyntax(TExprCollection& list) {
  // Only the counts of "(" and ")" are compared here; misplaced brackets such as ")(" are caught
  // by the checks below.
  int32_t balance = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (IsLeftBracket(list[i])) ++balance;
    if (IsRightBracket(list[i])) --balance;
  }
  if (balance != 0) throw EParserException("Unequal brackets");

  // One pass that writes the reduced list as it goes: `read` walks the original words, the
  // checks look back at what was kept and ahead at the words not yet examined.
  std::vector<TExprWord*> kept;
  kept.reserve(list.Count());
  const int32_t count = list.Count();
  for (int32_t read = 0; read < count; ++read) {
    const TExprWord* previous = kept.empty() ? nullptr : kept.back();
    // NOT is a prefix only at the start, after "(" or after an operator. "NOT NOT NOT x" keeps one
    // NOT, "NOT NOT x" keeps just x, and a run of NOTs that ends the list throws.
    if (IsNotWord(list[read]) &&
        (previous == nullptr || IsLeftBracket(previous) || previous->IsOperatorWord())) {
      int32_t run = 0;
      while (read + run < count && IsNotWord(list[read + run])) ++run;
      // An even run cancels out; an odd one is reduced to a single NOT.
      read += run % 2 == 0 ? run : run - 1;
      if (read >= count) throw EParserException("Operand missing after NOT");
    }
    TExprWord* word = list[read];
    const TExprWord* next = read + 1 < count ? list[read + 1] : nullptr;
    if (next != nullptr && IsValueWord(word) && IsValueWord(next))
      throw EParserException("Missing operator between '" + QuotedPart(word->Name()) + "' and '" +
                             QuotedPart(next->Name()) + "'");
    // "()" is allowed only directly after a function name, as in "DELETED()".
    const bool callsFunction =
        previous != nullptr && previous->IsFunctionWord() && !previous->IsOperatorWord();
    if (IsLeftBracket(word) && (next == nullptr || (IsRightBracket(next) && !callsFunction)))
      throw EParserException("Empty brackets ()");
    if (IsRightBracket(word) && next != nullptr && IsLeftBracket(next))
      throw EParserException("Missing operator between )(");
    if (IsRightBracket(word) && next != nullptr && IsValueWord(next))
      throw EParserException("Missing operator between ) and constant/variable");
    if (IsLeftBracket(word) && previous != nullptr && IsValueWord(previous))
      throw EParserException("Missing operator between constant/variable and (");
    kept.push_back(word);
  }
  // The list is refilled with only the kept words, so BuildTree sees the reduced sequence.
  list.Clear();
  for (TExprWord* word : kept) list.Add(word);
}

// ---- tree ----

namespace {

// Narrows `range` while its first word is "(" and the bracket closing it is its last word.
// Linear: the bracket at offset i closes the range's last-but-i word when the depth there
// returns to i and never drops to i on the way.
void StripOuterBrackets(const TExprCollection& list, int32_t& first, int32_t& last) {
  // Example "((a)+(b))", n = 9, leading = 2: i = 0 strips the outer pair, because the depth before
  // the final bracket never drops to 0; i = 1 stops, because the depth falls to 1 at "(a)",
  // leaving "(a)+(b)".
  const int32_t n = last - first;
  int32_t leading = 0;
  while (leading < n && IsLeftBracket(list[first + leading])) ++leading;
  if (leading == 0) return;

  std::vector<int32_t> depthAfter(n);
  std::vector<int32_t> minDepthFrom(n);  // min of depthAfter over [leading, j]
  int32_t depth = 0;
  for (int32_t j = 0; j < n; ++j) {
    const TExprWord* word = list[first + j];
    depth += IsLeftBracket(word) ? 1 : IsRightBracket(word) ? -1 : 0;
    depthAfter[j] = depth;
    minDepthFrom[j] = j <= leading ? depth : std::min(minDepthFrom[j - 1], depth);
  }
  int32_t strip = 0;
  for (int32_t i = 0; i < leading; ++i) {
    const int32_t close = n - 1 - i;
    if (close <= i || !IsRightBracket(list[first + close]) || depthAfter[close] != i) break;
    if (close - 1 >= leading && minDepthFrom[close - 1] <= i) break;
    strip = i + 1;
  }
  first += strip;
  last -= strip;
}

}  // namespace

TExprRecord* TCustomExpressionParser::BuildArgument(const TExprCollection& list, TWordRange range,
                                                    int level, int& height) {
  // An empty range is a missing operand or argument, as in "f(a,,b)".
  if (range.Length() == 0) throw EParserException("Missing argument");
  return BuildTree(list, range, level, height);
}

TExprRecord* TCustomExpressionParser::BuildTree(const TExprCollection& list, TWordRange range,
                                                int level, int& height) {
  if (level > kMaxDepth) throw EParserException("Expression too complex");
  StripOuterBrackets(list, range.First, range.Last);
  const int32_t end = range.Last;

  // A single word becomes a leaf; only value words get Args set to their storage.
  if (range.Length() == 1) {
    TExprRecord* rec = NewRecord();
    TExprWord* word = list[range.First];
    rec->Word = word;
    rec->Routine = word->Routine();
    if (IsValueWord(word)) SetValueArgs(rec, word);
    height = 1;
    return rec;
  }

  // Each pass builds one operator record whose first argument is the previous pass's record, so "a
  // - b - c" becomes ((a - b) - c).
  TExprRecord* last = nullptr;
  int lastHeight = 0;
  int32_t start = range.First;
  for (;;) {
    TExprRecord* rec = NewRecord();
    int position = 0;
    int childHeight = 0;
    if (last != nullptr) {
      rec->ArgRec[position++] = last;
      childHeight = lastHeight;
    }
    auto addArgument = [&](int32_t from, int32_t to) {
      if (position >= kMaxArgs)
        throw EParserException("Function or operand has too many arguments");
      int argHeight = 0;
      rec->ArgRec[position++] = BuildArgument(list, {from, to}, level + 1, argHeight);
      childHeight = std::max(childHeight, argHeight);
    };

    int32_t k = NextTopLevelFunction(list, start, end);
    if (k == end) throw EParserException("Operand/function missing");
    TExprWord* op = list[k];
    rec->Word = op;
    rec->Routine = op->Routine();

    // A function called by name must open its range; its arguments are split at commas at bracket
    // depth 1.
    if (!op->IsOperatorWord()) {
      // A function called by name: its bracketed, comma-separated arguments.
      if (k > start)
        throw EParserException("Missing operator between '" + QuotedPart(list[k - 1]->Name()) +
                               "' and '" + op->Name() + "'");
      int32_t j = k + 1;
      if (j >= end || !IsLeftBracket(list[j]))
        throw EParserException("Missing ( after function '" + op->Name() + "'");
      int32_t depth = 1;
      int32_t argStart = j + 1;
      while (j < end - 1 && depth != 0) {
        ++j;
        if (IsLeftBracket(list[j])) {
          ++depth;
        } else if (IsRightBracket(list[j])) {
          --depth;
        } else if (depth == 1 && IsComma(list[j])) {
          addArgument(argStart, j);
          argStart = j + 1;
        }
      }
      if (depth != 0) throw EParserException("Unequal brackets");
      // A call without arguments, such as DELETED(), has nothing between its brackets.
      if (argStart != j || argStart != k + 2) addArgument(argStart, j);
      k = j;
    } else if (k > start) {
      addArgument(start, k);
    }

    // The right operand runs up to the next operator that binds no tighter than this one.
    const int32_t opPrecedence = PrecedenceOf(op);
    int32_t m = k;
    do {
      m = NextTopLevelFunction(list, m + 1, end);
    } while (m != end && PrecedenceOf(list[m]) < opPrecedence);
    // An operator with no words after it gets no right operand; the argument check then reports
    // too few arguments.
    if (m > k + 1) addArgument(k + 1, m);

    last = rec;
    lastHeight = childHeight + 1;
    // The depth limit counts this record's height plus the nesting level it sits at.
    if (level + lastHeight > kMaxDepth) throw EParserException("Expression too complex");
    start = m;
    if (m >= end) break;
  }
  height = lastHeight;
  return last;
}

// ---- argument types ----

void TCustomExpressionParser::CheckArgumentTypes(TExprRecord* rec) {
  // checked[] lives for this call only: children keep their check while the record tries other
  // words of the same name.
  bool checked[kMaxArgs] = {};
  for (;;) {
    const TExprWord* word = rec->Word;
    const std::string_view types = word->ArgTypes();
    const int32_t maxArgs = std::min<int32_t>(word->MaxFunctionArg(), kMaxArgs);
    int state = 0;
    int32_t i = 0;
    while (i < maxArgs && rec->ArgRec[i] != nullptr && state == 0) {
      // An argument's own check does not depend on its parent: run it once.
      if (!checked[i]) {
        CheckArgumentTypes(rec->ArgRec[i]);
        checked[i] = true;
      }
      // ArgTypes holds one letter per argument; KindOfLetter turns it into the kind the argument's
      // word must give.
      if (KindOfLetter(types[i]) != rec->ArgRec[i]->Word->ResultType()) state = 2;
      ++i;
    }
    // States: 1 too few arguments, 2 a type mismatch, 3 an argument beyond the maximum.
    if (state == 0 && i < word->MinArgCount()) state = 1;
    if (state == 0 && i < kMaxArgs && rec->ArgRec[i] != nullptr) state = 3;
    if (state == 0) return;

    // Try the next older word of the same name.
    const int32_t index = FVocabulary.FindItem(word);
    // Words of one name, such as "+" for numbers and for texts, are tried in vocabulary order; the
    // error reported is that of the last word tried.
    if (index >= 0 && index + 1 < FVocabulary.Count() &&
        CompareWordNames(FVocabulary[index + 1]->Name(), word->Name()) == 0) {
      rec->Word = FVocabulary[index + 1];
      rec->Routine = rec->Word->Routine();
      continue;
    }
    switch (state) {
      case 1:
        throw EParserException("Function or operand has too few arguments");
      case 2:
        throw EParserException("Argument type mismatch");
      default:
        throw EParserException("Function or operand has too many arguments");
    }
  }
}

// ---- constant folding ----

namespace {

// A single varying word anywhere below, such as a field variable, makes the whole part varying.
bool IsVaryingTree(const TExprRecord* rec) {
  if (rec->Word->IsVarying()) return true;
  for (const TExprRecord* arg : rec->ArgRec)
    if (arg != nullptr && IsVaryingTree(arg)) return true;
  return false;
}

}  // namespace

// Varying parts keep their record and fold their arguments; a fixed operator or function part
// becomes one constant leaf, and single value words stay as they are.
TExprRecord* TCustomExpressionParser::FoldConstants(TExprRecord* rec) {
  if (IsVaryingTree(rec)) {
    for (TExprRecord*& arg : rec->ArgRec)
      if (arg != nullptr) arg = FoldConstants(arg);
    return rec;
  }
  if (IsValueWord(rec->Word)) return rec;
  return FoldToConstant(rec);
}

TExprRecord* TCustomExpressionParser::FoldToConstant(TExprRecord* rec) {
  // There are no constant words for these kinds: such a part stays as it is.
  const TExprResultKind kind = rec->Word->ResultType();
  if (kind == rkLargeInt || kind == rkDateTime) return rec;

  // The fixed part is linked alone into the result buffer and run now, at compile time.
  FFirstRec = nullptr;
  FResultPos = FResultBuf;
  LinkChain(rec, &FResultBuf, &FResultSize, &FResultPos);
  if (FFirstRec == nullptr) throw EParserException("Expression has no value");
  RunChain();
  std::unique_ptr<TExprWord> constant;
  switch (ChainResultType()) {
    case rkBoolean:
      // A boolean result is the first byte of the buffer.
      constant = std::make_unique<TBooleanConstant>("", FResultBuf[0] != 0);
      break;
    case rkInteger: {
      int32_t value;
      std::memcpy(&value, FResultBuf, sizeof value);
      constant = std::make_unique<TIntegerConstant>(value);
      break;
    }
    case rkFloat: {
      double value;
      std::memcpy(&value, FResultBuf, sizeof value);
      constant = TFloatConstant::CreateRaw("", value);
      break;
    }
    case rkString:
      constant = TStringConstant::CreateValue(FResultBuf);
      break;
    default:
      throw EParserException("Expression has no value");
  }
  // The temporary chain is dropped so that the final LinkChain starts empty.
  FFirstRec = nullptr;
  FLastRec = nullptr;
  // The records of the evaluated part stay in FRecords until the chain is cleared.
  TExprRecord* folded = NewRecord();
  folded->Word = constant.get();
  folded->Routine = constant->Routine();
  SetValueArgs(folded, constant.get());
  FConstants.Add(constant.release());
  return folded;
}

// ---- chain ----

void TCustomExpressionParser::LinkChain(TExprRecord* rec, char** bufferVar, int32_t* sizeVar,
                                        char** positionVar) {
  // Children are linked before their record, so every argument is computed before the routine that
  // reads it, and the root runs last.
  if (rec->Routine == nullptr) {
    // No routine of its own (concatenation): the parts append into the same buffer.
    for (TExprRecord* arg : rec->ArgRec)
      if (arg != nullptr) LinkChain(arg, bufferVar, sizeVar, positionVar);
    return;
  }
  // The first record linked to a buffer rewinds it at evaluation, later ones append. The
  // position is set one byte past the start to tell them apart.
  rec->ResetPosition = *positionVar == *bufferVar;
  *positionVar = *bufferVar + 1;
  for (int i = 0; i < kMaxArgs; ++i) {
    TExprRecord* arg = rec->ArgRec[i];
    if (arg == nullptr) continue;
    rec->ArgType[i] = arg->Word->ResultType();
    // Each argument gets its own 32-byte buffer, with ArgSize and ArgPos tracking it.
    rec->Args[i] = NewExprBuffer(32);
    rec->ArgPos[i] = rec->Args[i];
    rec->ArgSize[i] = 32;
    LinkChain(arg, &rec->Args[i], &rec->ArgSize[i], &rec->ArgPos[i]);
  }
  rec->ResultWriter = TDynamicType(bufferVar, positionVar, sizeVar);
  // A variable's loader runs before its routine, so a field is read from the record only when the
  // chain reaches it.
  if (const auto* variable = dynamic_cast<const TVariable*>(rec->Word)) {
    rec->Load = variable->Loader();
    rec->LoadContext = variable->LoaderContext();
  }
  if (rec->Word->IsFunctionWord()) {
    const int32_t deciding = static_cast<const TFunction*>(rec->Word)->DecidingFirstOperand();
    TExprRecord* first = rec->ArgRec[0];
    // Only a first operand that runs as a record of the chain can jump.
    if (deciding >= 0 && first != nullptr && first->Routine != nullptr) {
      first->SkipTo = rec;
      first->SkipWhen = static_cast<uint8_t>(deciding);
    }
  }
  // Records are appended in link order to the chain.
  if (FFirstRec == nullptr) {
    FFirstRec = rec;
  } else {
    FLastRec->NextRec = rec;
  }
  FLastRec = rec;
}

void TCustomExpressionParser::RunChain() {
  for (TExprRecord* rec = FFirstRec; rec != nullptr;) {
    // Rewinds the buffer for the first writer only; the other writers append after it.
    if (rec->ResetPosition) *rec->ResultWriter.FPositionVar = *rec->ResultWriter.FBufferVar;
    if (rec->Load != nullptr) rec->Load(rec->LoadContext);
    rec->Routine(rec);
    // The operator reads only its first operand then (C++ && and || stop there too).
    rec = rec->SkipTo != nullptr && static_cast<uint8_t>(*rec->SkipTo->Args[0]) == rec->SkipWhen
              ? rec->SkipTo
              : rec->NextRec;
  }
}

TExprResultKind TCustomExpressionParser::ChainResultType() const {
  // The root is linked last, so the last record's kind is the kind of the whole result.
  return FFirstRec == nullptr ? rkUnknown : FLastRec->Word->ResultType();
}

TExprResultKind TCustomExpressionParser::GetResultType() const {
  return ChainResultType();
}

void TCustomExpressionParser::ClearCompiled() {
  FFirstRec = nullptr;
  FLastRec = nullptr;
  FRecords.clear();
  FResultPos = FResultBuf;
  // Only the records just freed used the constants: a parser that compiles again and again
  // (an index switching tags) must not pile them up.
  FConstants.DisposeAll();
}

// ---- variables and word replacement ----

TVariable* TCustomExpressionParser::DefineIntegerVariable(std::string_view name, int32_t* value) {
  return AddVariable(std::make_unique<TIntegerVariable>(name, value));
}

TVariable* TCustomExpressionParser::DefineLargeIntVariable(std::string_view name, int64_t* value) {
  return AddVariable(std::make_unique<TLargeIntVariable>(name, value));
}

TVariable* TCustomExpressionParser::DefineDateTimeVariable(std::string_view name, double* value) {
  return AddVariable(std::make_unique<TDateTimeVariable>(name, value));
}

TVariable* TCustomExpressionParser::DefineBooleanVariable(std::string_view name, uint8_t* value) {
  return AddVariable(std::make_unique<TBooleanVariable>(name, value));
}

TVariable* TCustomExpressionParser::DefineFloatVariable(std::string_view name, double* value) {
  return AddVariable(std::make_unique<TFloatVariable>(name, value));
}

TVariable* TCustomExpressionParser::DefineStringVariable(std::string_view name, const char** value,
                                                         int32_t fixedLength,
                                                         const int32_t* lengthAddress) {
  return AddVariable(std::make_unique<TStringVariable>(name, fixedLength, value, lengthAddress));
}

TVariable* TCustomExpressionParser::AddVariable(std::unique_ptr<TVariable> word) {
  TVariable* added = word.get();
  // A field named like a function (DAY, LEFT) lives beside the function.
  if (FindWordIndex(word->Name(), false) < 0 && FindWordIndex(word->Name(), true) >= 0) {
    if (!FVocabulary.InsertSorted(word.get())) return nullptr;
    word.release();
    return added;
  }
  AddOrReplaceWord(std::move(word));
  return added;
}

void TCustomExpressionParser::AddOrReplaceWord(std::unique_ptr<TExprWord> word) {
  int32_t index = 0;
  // A word already under that name has its uses in a compiled chain moved to the new word before
  // it is freed.
  if (FVocabulary.SearchSorted(word->Name(), index)) {
    SubstituteWord(FVocabulary[index], word.get());
    FVocabulary.DeleteAndDispose(index);
  }
  if (FVocabulary.InsertSorted(word.get())) word.release();
}

void TCustomExpressionParser::RemoveOrReplaceWord(std::string_view name,
                                                  std::unique_ptr<TExprWord> newWord) {
  // A word cannot be removed while a chain exists, because records may still point at it;
  // replacing it is allowed.
  if (newWord == nullptr && FFirstRec != nullptr)
    throw platform::Exception("Cannot undefine function/variable while expression present");
  // Of a function and a variable of one name, the word of the new word's kind goes (a
  // variable when there is no new word).
  int32_t index = FindWordIndex(name, newWord != nullptr && IsCalledByName(newWord.get()));
  // With no word of the wanted role, any word of that name is replaced or removed.
  if (index < 0 && !FVocabulary.SearchSorted(name, index)) index = -1;
  if (index >= 0) {
    if (newWord != nullptr) SubstituteWord(FVocabulary[index], newWord.get());
    FVocabulary.DeleteAndDispose(index);
  }
  if (newWord != nullptr && FVocabulary.InsertSorted(newWord.get())) newWord.release();
}

void TCustomExpressionParser::SubstituteWord(TExprWord* oldWord, TExprWord* newWord) {
  // The argument count must match even when nothing is compiled; the result kind is checked only
  // when records use the old word.
  if (oldWord->MaxFunctionArg() != newWord->MaxFunctionArg())
    throw platform::Exception("Cannot replace variable/function MaxFunctionArg doesn't match");
  if (FFirstRec == nullptr) return;
  // The records that use the old word were linked for its kind of value.
  if (oldWord->ResultType() != newWord->ResultType())
    throw platform::Exception("Cannot replace variable/function result type doesn't match");
  const char* oldValue = oldWord->ValueAddress();
  for (TExprRecord* rec = FFirstRec; rec != nullptr; rec = rec->NextRec) {
    if (rec->Word == oldWord) {
      rec->Word = newWord;
      rec->Routine = newWord->Routine();
      const auto* variable = dynamic_cast<const TVariable*>(newWord);
      rec->Load = variable != nullptr ? variable->Loader() : nullptr;
      rec->LoadContext = variable != nullptr ? variable->LoaderContext() : nullptr;
      if (IsValueWord(newWord)) SetValueArgs(rec, newWord);
    }
    // Arguments that point at the old word's value storage are redirected, which also covers
    // records that read the value directly.
    for (char*& arg : rec->Args)
      if (oldValue != nullptr && arg == oldValue) arg = newWord->ValueAddress();
  }
}

}  // namespace dbf
