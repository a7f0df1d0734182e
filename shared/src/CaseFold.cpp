/*
 * Folds a string's case one UTF-16 code unit at a time through the single-unit FoldCase.
 */
#include "qzshared/CaseFold.h"

QString FoldCase(const QString& text)
{
    QString folded(text);
    for (QChar& unit : folded)
        unit = QChar(FoldCase(unit.unicode()));
    return folded;
}
