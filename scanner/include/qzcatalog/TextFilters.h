// Plain text out of HTML and RTF documents held as UTF-16, and the clean-up of white space that follows.
// The HTML and RTF filters write the text followed by a terminating NUL unit into the output and return the
// number of units written (the output's size, NUL included).
#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

// Tags and the contents of STYLE and SCRIPT elements removed, BR, P, /P, TH and TR tags turned into CR LF,
// links marked with "{" and "}", named character entities of Latin-1 replaced.
qsizetype FilterHtml(const QString& input, QString& output);

// Control words (matched with their case) removed, and groups that hold no text of the document, each with
// every group inside it: font, colour, style and information groups, pictures ("\pict", "\nonshppict", and
// the bytes of "\binN" wherever it stands), embedded objects and groups that begin with "\*". The line ends of
// the source are no text; paragraph, line, row, section and page breaks give CR LF, tabs and cell ends a tab.
// "\'hh" escapes are decoded in the code page of the current font's character set ("\fcharsetN" in the font
// table) where it names one, else in the document's ("\ansicpgN", else Windows-1252); "\uN" gives its
// character with the "\ucN" fallback characters after it passed over. An embedded object's "\result" is text.
// Reading ends with the group that the signature opens. No NUL comes from the text. -1 (and an empty output)
// when the input does not begin with the RTF signature.
qsizetype FilterRtf(const QString& input, QString& output);
// The same for an 8-bit file as it is stored: "\binN" passes over N bytes, and each run of text bytes above
// 0x7F is decoded in textCodePage (a QZ_CP_* number or a Windows code page).
qsizetype FilterRtf(QByteArrayView file, uint32_t textCodePage, QString& output);

// Whether a text begins with the RTF signature: "{\rtf1", or "{\rtf" without a version number, in any case.
bool StartsAsRtf(QStringView text);

// In place: drops leading white space, keeps the first blank or tab of a run of blanks and collapses a run of
// line ends between texts into its first line end (CR, LF, CR LF or LF CR). Returns the new size.
qsizetype FilterWhitespace(QString& text);

// Big-endian UTF-16 into little-endian, or back: swaps the two bytes of every unit.
void SwapBytes(QString& text);

// The character a named entity stands for (name without "&" and ";", any case), 0 when the name is unknown.
char16_t LookUpHtmlEntity(const QString& name);
