/*
 * Tests the search expression parser, which sorts a query's words into must, must-not and plain
 * lists, and TextInTextSearch, which checks a text against the parsed record. Also covered are
 * StrInStr (finding a word), FilenameWildMatch (matching * and ? patterns) and FoldCase. The
 * parameterized suites build each record through Parse, so a parser failure is reported inside
 * every dependent case. Flags passed as ints are 1 for on and 0 for off.
 */
#include "qzshared/SearchExpression.h"

#include "qzshared/CaseFold.h"

#include <gtest/gtest.h>

namespace {

// Builds an expected list from UTF-8 literals so cases can be written inline.
QStringList Words(std::initializer_list<const char*> words)
{
    QStringList list;
    for (const char* word : words)
        list.append(QString::fromUtf8(word));
    return list;
}

// Uses EXPECT rather than ASSERT, so a parse failure is reported and the caller still gets the
// record.
SSearchParameters Parse(const char* expression, QZE_TextSearchMode mode)
{
    SSearchParameters record;
    EXPECT_EQ(ParseSearchExpression(QString::fromUtf8(expression), record, mode), 0);
    return record;
}

struct ParseCase {
    const char* expression;
    QZE_TextSearchMode mode;
    QStringList must;
    QStringList mustNot;
    QStringList plain;
};

// Labels a case by its expression and numeric mode.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '<' << c.expression << "> mode " << c.mode;
}

class ParseWords : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseWords, SplitsIntoClasses)
{
    const ParseCase& c = GetParam();
    const SSearchParameters record = Parse(c.expression, c.mode);
    EXPECT_EQ(record.mode, c.mode);
    EXPECT_EQ(record.mustWords, c.must);
    EXPECT_EQ(record.mustNotWords, c.mustNot);
    EXPECT_EQ(record.plainWords, c.plain);
    // The count fields must match the list sizes.
    EXPECT_EQ(record.mustCount, c.must.size());
    EXPECT_EQ(record.mustNotCount, c.mustNot.size());
    EXPECT_EQ(record.plainCount, c.plain.size());
}

// "+a+b" shows that only a sign at a word's start counts; later signs stay in the word. "\"\" a
// \"" yields only "a": the empty phrase and the lone trailing quote add no word. In "\"a b\"c" the
// closing quote ends the phrase, so "c" is its own word.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ParseWords,
    ::testing::Values(
        ParseCase{"cat dog", QZE_SEARCH_ALL_WORDS, {}, {}, Words({"cat", "dog"})},
        ParseCase{"+cat -dog bird fish", QZE_SEARCH_MARKED, Words({"cat"}), Words({"dog"}), Words({"bird", "fish"})},
        // Signs are word characters outside mode 3.
        ParseCase{"+cat -dog", QZE_SEARCH_ALL_WORDS, {}, {}, Words({"+cat", "-dog"})},
        ParseCase{"+cat -dog", QZE_SEARCH_ANY_WORD, {}, {}, Words({"+cat", "-dog"})},
        // Only a blank resets the class; a sign before a blank has no effect.
        ParseCase{"+a+b", QZE_SEARCH_MARKED, Words({"a+b"}), {}, {}},
        ParseCase{"+ x", QZE_SEARCH_MARKED, {}, {}, Words({"x"})},
        ParseCase{"", QZE_SEARCH_MARKED, {}, {}, {}},
        ParseCase{"   ", QZE_SEARCH_ALL_WORDS, {}, {}, {}},
        // Tabs belong to words; only U+0020 separates.
        ParseCase{"a\tb  c", QZE_SEARCH_ALL_WORDS, {}, {}, Words({"a\tb", "c"})},
        // Phrases: a quote at a word's start runs to the next quote or the end; elsewhere it is a character.
        ParseCase{"\"big cat\" dog", QZE_SEARCH_ALL_WORDS, {}, {}, Words({"big cat", "dog"})},
        ParseCase{"+\"big cat\" -\"old dog\" x", QZE_SEARCH_MARKED, Words({"big cat"}), Words({"old dog"}), Words({"x"})},
        ParseCase{"\"open phrase to end", QZE_SEARCH_ALL_WORDS, {}, {}, Words({"open phrase to end"})},
        ParseCase{"say\"hi there\"", QZE_SEARCH_ALL_WORDS, {}, {}, Words({"say\"hi", "there\""})},
        ParseCase{"\"\" a \"", QZE_SEARCH_ALL_WORDS, {}, {}, Words({"a"})},
        ParseCase{"\"a b\"c", QZE_SEARCH_ALL_WORDS, {}, {}, Words({"a b", "c"})}));

struct TextCase {
    const char* expression;
    QZE_TextSearchMode mode;
    const char* text;
    int32_t expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << '<' << c.expression << "> mode " << c.mode << " in <" << c.text << '>';
}

class TextSearch : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextSearch, TestsTheText)
{
    const TextCase& c = GetParam();
    const SSearchParameters record = Parse(c.expression, c.mode);
    // The two zeros turn off case sensitivity and whole-word matching. The result is 1 for a
    // match, 0 for none, and -1 for a mode outside 1 to 3.
    EXPECT_EQ(TextInTextSearch(QString::fromUtf8(c.text), record, 0, 0), c.expected);
}

// Marked mode needs every must word, no must-not word, and at least one plain word when there are
// any. So "only cat" fails for lack of bird or fish, "cat and bird" passes, and "-dog" alone
// passes "a cat". An empty expression matches any text, even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Modes, TextSearch,
    ::testing::Values(TextCase{"cat dog", QZE_SEARCH_ALL_WORDS, "the dog and cat", 1},
                      TextCase{"cat dog", QZE_SEARCH_ALL_WORDS, "only cat", 0},
                      TextCase{"cat dog", QZE_SEARCH_ANY_WORD, "only cat", 1},
                      TextCase{"cat dog", QZE_SEARCH_ANY_WORD, "a bird", 0},
                      TextCase{"+cat -dog bird fish", QZE_SEARCH_MARKED, "cat and bird", 1},
                      TextCase{"+cat -dog bird fish", QZE_SEARCH_MARKED, "cat, dog and bird", 0},
                      TextCase{"+cat -dog bird fish", QZE_SEARCH_MARKED, "only cat", 0},
                      TextCase{"+cat -dog bird fish", QZE_SEARCH_MARKED, "bird and fish", 0},
                      TextCase{"+cat", QZE_SEARCH_MARKED, "a cat", 1},
                      TextCase{"-dog", QZE_SEARCH_MARKED, "a cat", 1},
                      TextCase{"+cat", QZE_SEARCH_ALL_WORDS, "a cat", 0},
                      TextCase{"+cat", QZE_SEARCH_ALL_WORDS, "a +cat", 1},
                      TextCase{"", QZE_SEARCH_ALL_WORDS, "anything", 1},
                      TextCase{"", QZE_SEARCH_ANY_WORD, "", 1},
                      TextCase{"", QZE_SEARCH_MARKED, "anything", 1},
                      TextCase{"\"big cat\"", QZE_SEARCH_ALL_WORDS, "a big cat", 1},
                      TextCase{"\"big cat\"", QZE_SEARCH_ALL_WORDS, "a cat is big", 0},
                      TextCase{"cat", static_cast<QZE_TextSearchMode>(0), "cat", -1},
                      TextCase{"cat", static_cast<QZE_TextSearchMode>(4), "cat", -1},
                      TextCase{"", static_cast<QZE_TextSearchMode>(4), "", -1}));

// The third argument is case sensitivity and the fourth is whole words. Case sensitivity alone
// still finds "dog" inside "hotdog", so the must-not word rejects the text. Whole words do not
// count "hotdog", so the result is 1.
TEST(TextSearch, FlagsReachEveryWord)
{
    const SSearchParameters record = Parse("+Cat -dog", QZE_SEARCH_MARKED);
    EXPECT_EQ(TextInTextSearch(u"CAT", record, 0, 0), 1);
    EXPECT_EQ(TextInTextSearch(u"CAT", record, 1, 0), 0);
    EXPECT_EQ(TextInTextSearch(u"Cat hotdog", record, 1, 0), 0);
    EXPECT_EQ(TextInTextSearch(u"Cat hotdog", record, 1, 1), 1);
}

TEST(SearchParameters, FreeEmptiesTheRecordAndMayBeRepeated)
{
    SSearchParameters record = Parse("+a -b c", QZE_SEARCH_MARKED);
    // A second free also returns 0. The mode stays and every list and count is emptied.
    EXPECT_EQ(FreeSearchParameters(record), 0);
    EXPECT_EQ(FreeSearchParameters(record), 0);
    EXPECT_EQ(record.mode, QZE_SEARCH_MARKED);
    EXPECT_TRUE(record.mustWords.isEmpty() && record.mustNotWords.isEmpty() && record.plainWords.isEmpty());
    EXPECT_EQ(record.mustCount + record.mustNotCount + record.plainCount, 0);

    // A parse replaces what an earlier parse left.
    ParseSearchExpression(QStringLiteral("x"), record, QZE_SEARCH_ANY_WORD);
    // The second parse replaces the words and the mode left by the first.
    ParseSearchExpression(QStringLiteral("y"), record, QZE_SEARCH_ALL_WORDS);
    EXPECT_EQ(record.plainWords, Words({"y"}));
    EXPECT_EQ(record.mode, QZE_SEARCH_ALL_WORDS);
}

struct FindCase {
    const char16_t* text;
    const char16_t* word;
    int32_t caseSensitive;
    int32_t wholeWords;
    qsizetype expected;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << '<' << QString::fromUtf16(c.word).toStdString() << "> in <" << QString::fromUtf16(c.text).toStdString()
        << "> cs " << c.caseSensitive << " ww " << c.wholeWords;
}

class FindWord : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindWord, FindsPosition)
{
    const FindCase& c = GetParam();
    // The result is the offset of the match in UTF-16 units, or -1.
    EXPECT_EQ(StrInStr(QStringView(c.text), QStringView(c.word), c.caseSensitive, c.wholeWords), c.expected);
}

// A whole word needs no letter or digit right before or after it. "é" is a letter, so "écat" is
// skipped and the match is at 5. U+1D400 is a letter two units long, so "cat" at 2 is joined to it
// and the next "cat" is at 6. The emoji is a symbol, so "cat" at 2 counts.
INSTANTIATE_TEST_SUITE_P(
    Words, FindWord,
    ::testing::Values(FindCase{u"concatenate", u"cat", 1, 0, 3},
                      FindCase{u"the CAT", u"cat", 1, 0, -1},
                      FindCase{u"the CAT", u"cat", 0, 0, 4},
                      FindCase{u"", u"cat", 0, 0, -1},
                      FindCase{u"ca", u"cat", 0, 0, -1},
                      // Whole words: later occurrences are tried too.
                      FindCase{u"concatenate cat", u"cat", 0, 1, 12},
                      FindCase{u"concatenate", u"cat", 0, 1, -1},
                      FindCase{u"cats", u"cat", 0, 1, -1},
                      FindCase{u"cat", u"cat", 0, 1, 0},
                      FindCase{u"a-cat", u"cat", 0, 1, 2},
                      // Every character that is neither a letter nor a digit separates words.
                      FindCase{u"the cat.", u"cat", 0, 1, 4},
                      FindCase{u"(cat)", u"cat", 0, 1, 1},
                      FindCase{u"my_cat", u"cat", 0, 1, 3},
                      FindCase{u"cat9", u"cat", 0, 1, -1},
                      FindCase{u"écat cat", u"cat", 0, 1, 5},
                      FindCase{u"\U0001D400cat cat", u"cat", 0, 1, 6},  // a supplementary letter joins the word
                      FindCase{u"\U0001F600cat", u"cat", 0, 1, 2},      // a supplementary symbol separates
                      // Case folding covers all of Unicode, not just ASCII.
                      FindCase{u"GRÜNE Straße", u"grüne", 0, 1, 0},
                      FindCase{u"ΣΟΦΙΑ", u"σοφια", 0, 0, 0},
                      FindCase{u"ΣΟΦΙΑ", u"σοφια", 1, 0, -1},
                      FindCase{u"привет МИР", u"мир", 0, 1, 7}));

struct WildCase {
    const char16_t* pattern;
    const char16_t* name;
    int32_t caseSensitive;
    int32_t expected;
};

void PrintTo(const WildCase& c, std::ostream* os)
{
    *os << '<' << QString::fromUtf16(c.pattern).toStdString() << "> on <" << QString::fromUtf16(c.name).toStdString()
        << "> cs " << c.caseSensitive;
}

class WildMatch : public ::testing::TestWithParam<WildCase> {};

TEST_P(WildMatch, MatchesWholeName)
{
    const WildCase& c = GetParam();
    // Returns 1 only when the pattern covers the whole name.
    EXPECT_EQ(FilenameWildMatch(QStringView(c.pattern), QStringView(c.name), c.caseSensitive), c.expected);
}

// * takes any run, even an empty one; ? takes one character, and a surrogate pair counts as one.
// "*ab*ab" on "aabab" matches only if the first * takes "a" and the second takes nothing, so the
// matcher must retry positions. An empty pattern matches only an empty name.
INSTANTIATE_TEST_SUITE_P(
    Patterns, WildMatch,
    ::testing::Values(WildCase{u"*.txt", u"a.TXT", 0, 1},
                      WildCase{u"*.txt", u"a.TXT", 1, 0},
                      WildCase{u"a?c", u"abc", 1, 1},
                      WildCase{u"a?c", u"ac", 1, 0},
                      WildCase{u"*", u"", 1, 1},
                      WildCase{u"", u"", 1, 1},
                      WildCase{u"", u"a", 1, 0},
                      WildCase{u"*a", u"ba", 1, 1},
                      WildCase{u"*a", u"ab", 1, 0},
                      WildCase{u"abc", u"ab", 1, 0},
                      WildCase{u"ab", u"abc", 1, 0},
                      WildCase{u"a*b*c", u"aXbYbZc", 1, 1},
                      WildCase{u"a*b*c", u"aXbYcZ", 1, 0},
                      WildCase{u"*ab*ab", u"aabab", 1, 1},
                      WildCase{u"**?", u"x", 1, 1},
                      WildCase{u"a**", u"a", 1, 1},
                      WildCase{u"*.tar.gz", u"backup.tar.gz", 1, 1},
                      WildCase{u"?", u"\U0001F600", 1, 1},  // one character, two UTF-16 units
                      WildCase{u"??", u"\U0001F600", 1, 0},
                      WildCase{u"*?x", u"\U0001F600x", 1, 1},
                      WildCase{u"FOTO_Ä*.JPG", u"foto_äpfel.jpg", 0, 1},
                      WildCase{u"ΣΟΦΙΑ.*", u"σοφια.doc", 0, 1}));

}  // namespace

TEST(CaseFoldTest, FoldingAgreesWithUnicodeSimpleFoldingForEveryUnit)
{
    // The counter is 32-bit so ++ past 0xFFFF ends the loop; a 16-bit counter would wrap to 0.
    // ASSERT stops at the first mismatch instead of logging thousands.
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit)
        ASSERT_EQ(FoldCase(char16_t(unit)), QChar::toCaseFolded(char16_t(unit))) << unit;
}
