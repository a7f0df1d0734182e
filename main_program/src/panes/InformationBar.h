// The content of the "Information" dock: tabs "General", "Text Info" and "MetaData".
#pragma once

#include <QTabWidget>

class CGeneralPane;
class CMetaDataPane;
class CTextPane;
class CViewEventBus;

class CInformationBar : public QTabWidget {
    Q_OBJECT
public:
    explicit CInformationBar(CViewEventBus* bus, QWidget* parent = nullptr);

    CGeneralPane* GeneralPane() const { return m_general; }
    CTextPane* TextPane() const { return m_text; }
    CMetaDataPane* MetaDataPane() const { return m_metaData; }

private:
    CGeneralPane* m_general;
    CTextPane* m_text;
    CMetaDataPane* m_metaData;
};
