/*
 * Builds the list window as a margin-free vertical layout that holds only a placeholder note,
 * under a fixed object name and title.
 */
#include "MultiView.h"

#include "PlaceholderPane.h"

#include <QVBoxLayout>

CMultiView::CMultiView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CMultiView"));
    setWindowTitle(QStringLiteral("Catalogue"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakePlaceholderPane(QStringLiteral("The catalogue list will appear here.")));
}
