/*
 * Builds the Information dock's tab widget; the three panes share the event bus, each registering
 * itself on construction, and sit as tabs along the bottom edge.
 */
#include "InformationBar.h"

#include "GeneralPane.h"
#include "MetaDataPane.h"
#include "TextPane.h"

CInformationBar::CInformationBar(CViewEventBus* bus, QWidget* parent)
    : QTabWidget(parent)
    , m_general(new CGeneralPane(bus, this))
    , m_text(new CTextPane(bus, this))
    , m_metaData(new CMetaDataPane(bus, this))
{
    setObjectName(QStringLiteral("InformationBar"));
    setDocumentMode(true);
    setTabPosition(QTabWidget::South);
    addTab(m_general, QStringLiteral("General"));
    addTab(m_text, QStringLiteral("Text Info"));
    addTab(m_metaData, QStringLiteral("MetaData"));
}
