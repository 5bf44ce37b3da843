#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The identifiers found in a pasted, dropped or imported text.
struct IdentifierBatch {
    // In the order of the text, letters as given, each once (by its Latin spelling).
    std::vector<std::u16string> identifiers;
    // Identifiers that stood in the text again after their first time, in Latin letters or Cyrillic ones.
    std::size_t repeats = 0;
    // Identifiers with Cyrillic letters that look like Latin ones (latinSpelling).
    std::size_t typedInCyrillic = 0;
    // Tokens of neither identifier form (a header word, a price), counted; the first few kept to show.
    std::size_t skipped = 0;
    std::vector<std::u16string> firstSkipped;
};

// Splits text into tokens at every character that is neither a letter nor a digit (blanks, tabs, line
// breaks, commas, semicolons, quotes, "|", ...). A token of thirteen characters in the international form
// or of fourteen digits is an identifier; any other token is skipped.
IdentifierBatch splitIdentifierBatch(std::u16string_view text, std::size_t skippedToKeep = 3);

// Where a token (a run of letters and digits, as splitIdentifierBatch cuts the text) lies: [start, end).
struct TokenBounds {
    std::size_t start;
    std::size_t end;
};
// The first token at or after from; start == end == text.size() when none is left.
TokenBounds nextToken(std::u16string_view text, std::size_t from);
