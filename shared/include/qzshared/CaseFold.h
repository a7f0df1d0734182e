// Simple Unicode case folding per UTF-16 unit, as the file systems that catalogues come from compare names.
#pragma once

#include <QChar>
#include <QString>

inline char16_t FoldCase(char16_t unit)
{
    // ASCII, by far the most common in names, folds without a table look-up.
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit - u'A' + u'a') : unit;
    return QChar::toCaseFolded(unit);
}

inline bool EqualFolded(char16_t a, char16_t b)
{
    return a == b || FoldCase(a) == FoldCase(b);
}

QString FoldCase(const QString& text);
