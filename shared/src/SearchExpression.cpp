/*
 * Turns a search expression into word lists, tests texts against them, and matches file names
 * against wildcard patterns. ParseSearchExpression fills the record's plain, must and must-not
 * lists according to the mode and sets their counts; TextInTextSearch then checks a text against
 * those lists, using StrInStr for each word. StrInStr compares one UTF-16 unit at a time, folding
 * case when caseSensitive is 0 and checking word boundaries when asked. FilenameWildMatch uses the
 * same unit comparison and treats a surrogate pair as one character for ? and *.
 */
#include "qzshared/SearchExpression.h"

#include "qzshared/CaseFold.h"

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kQuote = u'"';

// Appends the word (or quoted phrase) that starts at pos to words; returns the position after it.
qsizetype ReadWord(const QString& expression, qsizetype pos, QStringList& words)
{
    // A quoted phrase keeps its blanks; an unclosed quote runs to the end and an empty pair adds
    // nothing. Example: at pos 0 of "ab cd" x the close is at 6, so ab cd is added and 7 returned.
    if (expression[pos] == kQuote) {
        const qsizetype start = pos + 1;
        const qsizetype close = expression.indexOf(kQuote, start);
        const qsizetype end = close < 0 ? expression.size() : close;
        if (end > start)
            words.append(expression.mid(start, end - start));
        return close < 0 ? end : close + 1;
    }
    // An unquoted word ends only at a blank, so a quote or sign inside it stays part of the word;
    // the caller starts it on a non-blank character, so it is never empty.
    qsizetype end = expression.indexOf(kBlank, pos);
    if (end < 0)
        end = expression.size();
    words.append(expression.mid(pos, end - pos));
    return end;
}

// Keeps the counts equal to the list sizes; run it after every change to the lists.
void SetCounts(SSearchParameters& record)
{
    record.mustCount = static_cast<int32_t>(record.mustWords.size());
    record.mustNotCount = static_cast<int32_t>(record.mustNotWords.size());
    record.plainCount = static_cast<int32_t>(record.plainWords.size());
}

bool Found(QStringView text, const QString& word, int32_t caseSensitive, int32_t wholeWords)
{
    return StrInStr(text, word, caseSensitive, wholeWords) >= 0;
}

// An empty list passes here but fails in AnyFound, which is why PlainSatisfied tests for emptiness
// first.
bool AllFound(QStringView text, const QStringList& words, int32_t caseSensitive, int32_t wholeWords)
{
    for (const QString& word : words) {
        if (!Found(text, word, caseSensitive, wholeWords))
            return false;
    }
    return true;
}

bool AnyFound(QStringView text, const QStringList& words, int32_t caseSensitive, int32_t wholeWords)
{
    for (const QString& word : words) {
        if (Found(text, word, caseSensitive, wholeWords))
            return true;
    }
    return false;
}

// The plain words' part of modes 2 and 3: satisfied when there are none or one of them occurs.
bool PlainSatisfied(QStringView text, const SSearchParameters& record, int32_t caseSensitive, int32_t wholeWords)
{
    return record.plainWords.isEmpty() || AnyFound(text, record.plainWords, caseSensitive, wholeWords);
}

bool SameUnit(char16_t a, char16_t b, bool caseSensitive)
{
    return caseSensitive ? a == b : EqualFolded(a, b);
}

// The code point that ends just before pos (pos > 0), joining a surrogate pair.
char32_t CodePointBefore(QStringView text, qsizetype pos)
{
    const QChar last = text[pos - 1];
    if (last.isLowSurrogate() && pos >= 2 && text[pos - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[pos - 2], last);
    return last.unicode();
}

// The code point that starts at pos (pos < size), joining a surrogate pair.
char32_t CodePointAt(QStringView text, qsizetype pos)
{
    const QChar first = text[pos];
    if (first.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[pos + 1]);
    return first.unicode();
}

// Only letters and digits count, so an underscore or hyphen is a word boundary.
bool IsWordCharacter(char32_t c)
{
    return QChar::isLetter(c) || QChar::isDigit(c);
}

// Example: in "cat dog", dog at 4 with length 3 has a blank before it and the end after it, so it
// is whole; cat in "cats" fails because s follows.
bool IsWholeWord(QStringView text, qsizetype pos, qsizetype length)
{
    const qsizetype end = pos + length;
    return (pos == 0 || !IsWordCharacter(CodePointBefore(text, pos)))
           && (end == text.size() || !IsWordCharacter(CodePointAt(text, end)));
}

bool MatchesAt(QStringView text, qsizetype pos, QStringView word, bool caseSensitive)
{
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (!SameUnit(text[pos + i].unicode(), word[i].unicode(), caseSensitive))
            return false;
    }
    return true;
}

// UTF-16 units of the character at pos: 2 for a surrogate pair, else 1.
qsizetype CharacterLength(QStringView text, qsizetype pos)
{
    return text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate() ? 2 : 1;
}

}  // namespace

// Always returns 0; an empty expression gives three empty lists.
int32_t ParseSearchExpression(const QString& expression, SSearchParameters& record, QZE_TextSearchMode mode)
{
    record.mode = mode;
    record.mustWords.clear();
    record.mustNotWords.clear();
    record.plainWords.clear();

    // The class of the next word is reset only by a blank, so "+a+b" gives the single must word "a+b".
    QStringList* current = &record.plainWords;
    qsizetype pos = 0;
    while (pos < expression.size()) {
        const QChar c = expression[pos];
        if (c == kBlank) {
            current = &record.plainWords;
            ++pos;
        } else if (mode == QZE_SEARCH_MARKED && c == u'+') {
            current = &record.mustWords;
            ++pos;
        } else if (mode == QZE_SEARCH_MARKED && c == u'-') {
            current = &record.mustNotWords;
            ++pos;
        } else {
            pos = ReadWord(expression, pos, *current);
        }
    }
    SetCounts(record);
    return 0;
}

int32_t TextInTextSearch(QStringView text, const SSearchParameters& record, int32_t caseSensitive,
                         int32_t wholeWords)
{
    switch (record.mode) {
    // Every plain word must occur; with no words any text gives 1.
    case QZE_SEARCH_ALL_WORDS:
        return AllFound(text, record.plainWords, caseSensitive, wholeWords) ? 1 : 0;
    case QZE_SEARCH_ANY_WORD:
        return PlainSatisfied(text, record, caseSensitive, wholeWords) ? 1 : 0;
    // Example with "+a -b c": text "a c" gives 1, "a b c" gives 0, and "a" gives 0 because the
    // plain word c is missing.
    case QZE_SEARCH_MARKED:
        if (!AllFound(text, record.mustWords, caseSensitive, wholeWords))
            return 0;
        if (HoldsExcludedWord(text, record, caseSensitive, wholeWords))
            return 0;
        return PlainSatisfied(text, record, caseSensitive, wholeWords) ? 1 : 0;
    }
    return -1;
}

bool HoldsExcludedWord(QStringView text, const SSearchParameters& record, int32_t caseSensitive, int32_t wholeWords)
{
    return record.mode == QZE_SEARCH_MARKED && AnyFound(text, record.mustNotWords, caseSensitive, wholeWords);
}

int32_t FreeSearchParameters(SSearchParameters& record)
{
    record.mustWords.clear();
    record.mustNotWords.clear();
    record.plainWords.clear();
    SetCounts(record);
    return 0;
}

// Tries each start in turn and returns the first that matches and, when asked, is a whole word; a
// failed boundary check keeps scanning, so cat in "cats cat" is found at 5. The result counts
// UTF-16 units, or is -1 when nothing is found.
qsizetype StrInStr(QStringView text, QStringView word, int32_t caseSensitive, int32_t wholeWords)
{
    for (qsizetype pos = 0; pos + word.size() <= text.size(); ++pos) {
        if (MatchesAt(text, pos, word, caseSensitive != 0) && (!wholeWords || IsWholeWord(text, pos, word.size())))
            return pos;
    }
    return -1;
}

// Backtracks only to the last *: each * first matches nothing and widens its run one character per
// mismatch. Example: "*.txt" against "a.txt" fails at the dot against a, the * takes a, and the
// rest then matches.
int32_t FilenameWildMatch(QStringView pattern, QStringView name, int32_t caseSensitive)
{
    qsizetype p = 0;
    qsizetype n = 0;
    // After a "*": the pattern position behind it and the name position where its run currently ends.
    qsizetype starPattern = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = ++p;
            starName = n;
            if (p == pattern.size())
                return 1;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            // ? takes a whole surrogate pair, not a single unit.
            n += CharacterLength(name, n);
        } else if (p < pattern.size() && SameUnit(pattern[p].unicode(), name[n].unicode(), caseSensitive != 0)) {
            ++p;
            ++n;
        } else if (starPattern >= 0) {
            // Let the last "*" take one more character and try the rest of the pattern again.
            starName += CharacterLength(name, starName);
            p = starPattern;
            n = starName;
        } else {
            return 0;
        }
    }
    // With the name used up, only *s may be left: "a*" matches "a", "a?" does not.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size() ? 1 : 0;
}
