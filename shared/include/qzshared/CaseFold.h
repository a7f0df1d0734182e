// Simple Unicode case folding per UTF-16 unit, as the file systems that catalogues come from compare names.
#pragma once

#include <QChar>
#include <QString>

inline char16_t FoldCase(char16_t unit)
{
    return QChar::toCaseFolded(unit);
}

inline bool EqualFolded(char16_t a, char16_t b)
{
    return a == b || FoldCase(a) == FoldCase(b);
}

QString FoldCase(const QString& text);
