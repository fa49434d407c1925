// Guessing the code page of text whose file names none, from its bytes alone. Text that is
// valid UTF-8 and holds characters beyond ASCII is UTF-8. Otherwise every single-byte candidate
// reads the text, and each reading is judged word by word: a word reads plausibly when its
// characters beyond ASCII are letters of the script its other letters have, in a sensible case
// order (or a few symbols at its edges), and, in Latin script, accompanied by plain letters.
// The reading in which most such characters read plausibly is the guess. A pure function of
// its input: it reads no file and keeps no state.
#pragma once

#include <string_view>
#include <vector>

namespace platform {

struct TCodePageGuess {
  int CodePage = 0;        // 0: no guess (plain ASCII, or no candidate reads the text)
  bool Confident = false;  // the text is clear enough and the guess leads every other reading
  double Plausible = 0;    // share of the characters beyond ASCII that read plausibly, 0..1
};

// `candidates` are Windows code pages in order of preference: where two read the text alike
// (850 and 437 for German), the earlier is named. Unavailable and multi-byte code pages are
// passed over.
TCodePageGuess GuessCodePage(std::string_view text, const std::vector<int>& candidates);

}  // namespace platform
