// Text search expressions and wildcard matching for catalogue search.
// The search command parses the user's word expression once; the catalogue search then tests every item text
// with TextInTextSearch and every name with FilenameWildMatch. Neither test allocates memory.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

enum QZE_TextSearchMode : int32_t {
    QZE_SEARCH_ALL_WORDS = 1,  // every plain word must occur
    QZE_SEARCH_ANY_WORD = 2,   // at least one plain word must occur
    QZE_SEARCH_MARKED = 3,     // every "+" word must occur, no "-" word may, and one plain word when there are any
};

// A parsed expression. Each count always equals the size of its list: the lists own their words, so a record
// can be overwritten or freed any number of times without leaking or freeing twice.
struct SSearchParameters {
    QZE_TextSearchMode mode = QZE_SEARCH_ALL_WORDS;
    int32_t mustCount = 0;
    QStringList mustWords;  // words marked "+", in the order of the expression
    int32_t mustNotCount = 0;
    QStringList mustNotWords;  // words marked "-"
    int32_t plainCount = 0;
    QStringList plainWords;  // unmarked words
};

// Splits expression into words at blanks and stores them with the mode; the earlier contents are replaced.
// In mode 3 a "+" or "-" marks the words that follow it up to the next blank; in the other modes signs are
// ordinary characters. A double quote at the start of a word opens a phrase that runs to the next double quote
// (or to the end) and may hold blanks; the quotes are not part of it, and an empty phrase gives no word.
// A double quote inside a word is an ordinary character. Always 0.
int32_t ParseSearchExpression(const QString& expression, SSearchParameters& record, QZE_TextSearchMode mode);

// 1 when text satisfies the record, 0 when it does not, -1 when the mode is not 1 to 3.
// caseSensitive and wholeWords are flags (nonzero: yes), used for every word as in StrInStr.
int32_t TextInTextSearch(QStringView text, const SSearchParameters& record, int32_t caseSensitive,
                         int32_t wholeWords);

// True when text holds a word that the record says must not occur (a word marked "-" in mode 3). An item
// tested on several texts is ruled out when any of them holds such a word.
bool HoldsExcludedWord(QStringView text, const SSearchParameters& record, int32_t caseSensitive, int32_t wholeWords);

// Releases the words of the record and sets the counts to 0; the mode stays. Always 0.
int32_t FreeSearchParameters(SSearchParameters& record);

// The position of the first occurrence of word in text, or -1. Without case sensitivity both sides are
// compared with Unicode simple case folding. With whole words an occurrence counts only when the characters
// around it (where there are any) are neither letters nor digits; later occurrences are tried in turn.
qsizetype StrInStr(QStringView text, QStringView word, int32_t caseSensitive, int32_t wholeWords);

// 1 when pattern matches the whole name, else 0: "*" matches any run of characters (also none), "?" exactly
// one character (a surrogate pair counts as one), every other character itself; without case sensitivity
// characters compare with Unicode simple case folding.
int32_t FilenameWildMatch(QStringView pattern, QStringView name, int32_t caseSensitive);
