// A list window: an MDI child showing one catalogue node. Until the list window is built it shows a note.
#pragma once

#include <QWidget>

class CMultiView : public QWidget {
    Q_OBJECT
public:
    explicit CMultiView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {560, 380}; }
};
