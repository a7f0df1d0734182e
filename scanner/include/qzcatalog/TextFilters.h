// Plain text out of HTML and RTF documents held as UTF-16, and the clean-up of white space that follows.
// The HTML and RTF filters write the text followed by a terminating NUL unit into the output and return the
// number of units written (the output's size, NUL included).
#pragma once

#include <QString>

// Tags and the contents of STYLE and SCRIPT elements removed, BR, P, /P, TH and TR tags turned into CR LF,
// links marked with "{" and "}", named character entities of Latin-1 replaced.
qsizetype FilterHtml(const QString& input, QString& output);

// Control words and the font, colour, style and information groups removed; "\'hh" escapes decoded in the
// document's code page ("\ansicpgN", else Windows-1252), "\uN" as its character with the "\ucN" fallback
// characters after it passed over. -1 (and an empty output) when the input does not begin with the RTF
// signature.
qsizetype FilterRtf(const QString& input, QString& output);

// In place: drops leading white space, keeps the first blank or tab of a run of blanks and collapses a run of
// line ends between texts into its first line end (CR, LF, CR LF or LF CR). Returns the new size.
qsizetype FilterWhitespace(QString& text);

// Big-endian UTF-16 into little-endian, or back: swaps the two bytes of every unit.
void SwapBytes(QString& text);

// The character a named entity stands for (name without "&" and ";", any case), 0 when the name is unknown.
char16_t LookUpHtmlEntity(const QString& name);
