// The Text Info pane: the stored text of one item, read-only, as plain text; "No text" otherwise.
#pragma once

#include "app/CommandTarget.h"
#include "InfoPane.h"

#include <QPlainTextEdit>

class QMenu;

// The read-only text field with its one-entry "Copy" menu.
class CInfoRichEdit : public QPlainTextEdit, public CCommandTarget {
public:
    explicit CInfoRichEdit(QWidget* parent = nullptr);

    // The pop-up menu: "Copy" (57634), enabled only with a selection. The caller owns it.
    QMenu* CreateContextMenu();

    bool OnUpdateCommand(int id, CCommandState& state) override;
    void OnCommand(int id) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class CTextPane : public CInfoPane {
    Q_OBJECT
public:
    CTextPane(CViewEventBus* bus, QWidget* parent = nullptr);
    CInfoRichEdit* Edit() const { return m_edit; }

protected:
    void Refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CInfoRichEdit* m_edit;
};
