// The General pane of the information window: name, alias, size, times and attributes of the selection, the
// item's pictures with their original size, colour depth and rotation, or the totals of several items.
#pragma once

#include "InfoPane.h"

#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QScrollArea>

class CDib;
class QFrame;
class QLabel;
class QToolButton;

// Commands of the picture navigation.
enum : int {
    ID_PICTURE_FIRST = 32942,
    ID_PICTURE_PREVIOUS = 32943,
    ID_PICTURE_NEXT = 32944,
    ID_PICTURE_LAST = 32945,
};

// A read-only, frameless field over the dialog's painted bands.
class CInfoEdit : public QLineEdit {
public:
    CInfoEdit(int id, QWidget* parent);
};

// The content of the General pane: fields, picture and navigation, laid out by hand and scrolled vertically.
class CGeneralInfoDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPairs = 7;

    explicit CGeneralInfoDlg(QWidget* parent = nullptr);

    CInfoEdit* NameLabel() const { return m_nameLabel; }
    CInfoEdit* NameValue() const { return m_nameValue; }
    CInfoEdit* AliasLabel() const { return m_aliasLabel; }
    CInfoEdit* AliasValue() const { return m_aliasValue; }
    CInfoEdit* PairLabel(int index) const { return m_pairLabels[index]; }
    CInfoEdit* PairValue(int index) const { return m_pairValues[index]; }
    QLabel* Picture() const { return m_picture; }
    QLabel* Counter() const { return m_counter; }
    QToolButton* Button(int id) const;

    void ClearPairs();
    // Fills the next empty pair; nothing when value is empty or all pairs are used.
    void AddPair(const QString& label, const QString& value);
    void SetPicture(const QImage& picture);
    // Counter text and visibility of the counter and the four buttons.
    void SetNavigation(const QString& counter, bool visible);
    // Places every field for the given width; the height follows the content, at least minimumHeight.
    void DoLayout(int width, int minimumHeight);

signals:
    void navigate(int command);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int RowHeight() const;

    CInfoEdit* m_nameLabel;
    CInfoEdit* m_aliasLabel;
    CInfoEdit* m_nameValue;
    CInfoEdit* m_aliasValue;
    CInfoEdit* m_pairLabels[kPairs];
    CInfoEdit* m_pairValues[kPairs];
    QLabel* m_picture;
    QFrame* m_pictureFrame;
    QLabel* m_counter;
    QList<QToolButton*> m_buttons;
    int m_bandHeight = 0;
};

class CGeneralPane : public CInfoPane {
    Q_OBJECT
public:
    CGeneralPane(CViewEventBus* bus, QWidget* parent = nullptr);

    CGeneralInfoDlg* Dialog() const { return m_dialog; }
    int PictureCount() const { return static_cast<int>(m_pictures.size()); }
    int PictureIndex() const { return m_pictureIndex; }
    // 32942 to 32945; acts only while exactly one item is shown.
    void OnNavigate(int command);

protected:
    void Refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowNone();
    void ShowSeveral();
    void CountPictures();
    void Fill();
    void Relayout();
    QImage RecordImage() const;

    QScrollArea* m_scroll;
    CGeneralInfoDlg* m_dialog;
    // The item's pictures as 96 × 96 images, and the thumbnails they come from.
    QList<QImage> m_pictures;
    QList<const CDib*> m_dibs;
    int m_pictureIndex = -1;
};
