#include "PlaceholderPane.h"

#include <QLabel>

QWidget* MakePlaceholderPane(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setEnabled(false);  // drawn in the disabled text colour: a note, not content
    label->setMargin(8);
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Base);
    return label;
}
