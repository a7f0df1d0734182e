// The find box: an editable combo box for the toolbar. Enter asks the frame for command 57645 (posted, with the
// box as its sender); Escape gives the keyboard focus back to the top-level window. It is built for toolbars that
// hold it; the standard toolbar has no Find button for it to replace.
#pragma once

#include <QComboBox>

class CFindComboButton : public QComboBox {
    Q_OBJECT
public:
    explicit CFindComboButton(QWidget* parent = nullptr);

signals:
    // Delivered after the key press has been handled.
    void CommandPosted(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
