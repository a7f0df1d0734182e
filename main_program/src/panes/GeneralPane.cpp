/*
 * Shows the General details of the current selection in a scrolled pane: the name, alias, size,
 * dates and attributes of one file, the count and total size of several, or a note that nothing is
 * selected, together with the record's thumbnail. Refresh clears the pairs and the picture lists,
 * then takes one of three paths (ShowNone, ShowSeveral, or CountPictures followed by Fill) and
 * ends with Relayout. CGeneralInfoDlg owns the widgets and places them itself in DoLayout.
 * CGeneralPane keeps m_pictures and m_dibs in step, one entry per thumbnail value, and
 * m_pictureIndex picks the one shown. The navigation buttons emit navigate; OnNavigate moves the
 * index and runs Fill and Relayout again.
 */
#include "GeneralPane.h"

#include "model/ViewDataSource.h"

#include "qzarchive/VarData.h"
#include "qzshared/Dib.h"
#include "qzshared/Icon.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kMargin = 4;
constexpr int kSpacing = 1;
constexpr int kMinimumWidth = 200;
// Both the width and the height of each navigation button and of its glyph pixmap.
constexpr int kButtonSize = 15;
constexpr int kValueIndent = 8;
constexpr int kPictureSize = QZ_THUMBNAIL_SIZE;
// A picture area narrower than this gets no frame box.
constexpr int kFrameMinimumWidth = 11;

// Columns of the texts the pane shows: Name, Alias, Length, Created, Modified, Attributes.
const QList<uint16_t> kColumns = {1, 2, 3, 5, 6, 4};

// A 15 × 15 glyph: a triangle pointing left or right, with a bar at its tip for first and last.
QIcon NavigationGlyph(int command, const QColor& colour)
{
    QPixmap pixmap(kButtonSize, kButtonSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const bool right = command == ID_PICTURE_NEXT || command == ID_PICTURE_LAST;
    const bool bar = command == ID_PICTURE_FIRST || command == ID_PICTURE_LAST;
    // On a 15-pixel square the left triangle runs from x 10 back to its tip at 4.5 and its bar
    // sits at 2.5 to 4. The right one runs from 5 to 10.5 and its bar sits at 11 to 12.5, so each
    // bar touches its tip.
    const qreal tip = right ? 10.5 : 4.5;
    const qreal base = right ? 5.0 : 10.0;
    QPainterPath triangle;
    triangle.moveTo(base, 3.5);
    triangle.lineTo(tip, 7.5);
    triangle.lineTo(base, 11.5);
    triangle.closeSubpath();
    painter.drawPath(triangle);
    if (bar)
        painter.drawRect(QRectF(right ? 11.0 : 2.5, 3.5, 1.5, 8.0));
    return QIcon(pixmap);
}

// Any command other than the first three gets the "last" text.
QString Tooltip(int command)
{
    switch (command) {
    case ID_PICTURE_FIRST:
        return QStringLiteral("Go to 1st picture");
    case ID_PICTURE_PREVIOUS:
        return QStringLiteral("Go to previous picture");
    case ID_PICTURE_NEXT:
        return QStringLiteral("Go to next picture");
    default:
        return QStringLiteral("Go to last picture");
    }
}

}  // namespace

// The field is read-only, frameless and takes focus only on a click, so its text can be selected
// and copied while it still looks like a plain label on the pane's background.
CInfoEdit::CInfoEdit(int id, QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("idc_%1").arg(id));
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    setFont(QApplication::font("QMenu"));
    // A text wider than the field shows its beginning.
    connect(this, &QLineEdit::textChanged, this, [this] { setCursorPosition(0); });
}

CGeneralInfoDlg::CGeneralInfoDlg(QWidget* parent)
    : QWidget(parent)
    , m_nameLabel(new CInfoEdit(1053, this))
    , m_aliasLabel(new CInfoEdit(1054, this))
    , m_nameValue(new CInfoEdit(1055, this))
    , m_aliasValue(new CInfoEdit(1056, this))
    , m_picture(new QLabel(this))
    , m_pictureFrame(new QFrame(this))
    , m_counter(new QLabel(QStringLiteral("1/100"), this))
{
    setObjectName(QStringLiteral("idd_209"));
    for (int i = 0; i < kPairs; ++i) {
        // The ids go in pairs: pair 0 gets 1061 and 1062, pair 1 gets 1063 and 1064, and so on.
        m_pairLabels[i] = new CInfoEdit(1061 + 2 * i, this);
        m_pairValues[i] = new CInfoEdit(1062 + 2 * i, this);
    }
    m_picture->setObjectName(QStringLiteral("idc_1096"));
    m_picture->setAlignment(Qt::AlignCenter);
    // The picture lies on the base colour of the look: white in the light looks, dark in the Dark look.
    m_picture->setBackgroundRole(QPalette::Base);
    m_picture->setAutoFillBackground(true);
    m_pictureFrame->setObjectName(QStringLiteral("idc_1098"));
    m_pictureFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Sending the frame below the other widgets lets the picture, which sits 1 pixel inside it,
    // paint over the frame's inner area and leave only the border showing.
    m_pictureFrame->lower();
    m_counter->setObjectName(QStringLiteral("idc_32946"));
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setFont(QApplication::font("QMenu"));
    const QColor glyphColour = palette().color(QPalette::ButtonText);
    // The four picture commands must be consecutive ids. m_buttons then runs first, previous,
    // next, last, which is the order that Button and DoLayout index it by.
    for (int command = ID_PICTURE_FIRST; command <= ID_PICTURE_LAST; ++command) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("idc_%1").arg(command));
        button->setFixedSize(kButtonSize, kButtonSize);
        button->setIconSize(QSize(kButtonSize, kButtonSize));
        button->setIcon(NavigationGlyph(command, glyphColour));
        button->setToolTip(Tooltip(command));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, command] { emit navigate(command); });
        m_buttons.append(button);
    }
    // The navigation starts hidden, and the placeholder counter text stays until Fill sets a real
    // one.
    SetNavigation(m_counter->text(), false);
}

QToolButton* CGeneralInfoDlg::Button(int id) const
{
    // For example, ID_PICTURE_NEXT gives index 2. An id outside the four commands gives null.
    const int index = id - ID_PICTURE_FIRST;
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index) : nullptr;
}

void CGeneralInfoDlg::ClearPairs()
{
    for (int i = 0; i < kPairs; ++i) {
        m_pairLabels[i]->clear();
        m_pairValues[i]->clear();
    }
}

void CGeneralInfoDlg::AddPair(const QString& label, const QString& value)
{
    // An empty value takes no slot at all. A file with no creation date just has its later pairs
    // moved up one place.
    if (value.isEmpty())
        return;
    // A slot counts as free only when both its texts are empty. Once all kPairs slots are taken,
    // further pairs are dropped.
    for (int i = 0; i < kPairs; ++i) {
        if (m_pairLabels[i]->text().isEmpty() && m_pairValues[i]->text().isEmpty()) {
            m_pairLabels[i]->setText(label);
            m_pairValues[i]->setText(value);
            return;
        }
    }
}

void CGeneralInfoDlg::SetPicture(const QImage& picture)
{
    if (picture.isNull())
        m_picture->clear();
    else
        m_picture->setPixmap(QPixmap::fromImage(picture));
    // A null image hides the picture, and DoLayout then hides its frame too and uses the default
    // square for the area.
    m_picture->setVisible(!picture.isNull());
}

void CGeneralInfoDlg::SetNavigation(const QString& counter, bool visible)
{
    m_counter->setText(counter);
    m_counter->setVisible(visible);
    for (QToolButton* button : m_buttons)
        button->setVisible(visible);
}

int CGeneralInfoDlg::RowHeight() const
{
    return QFontMetrics(QApplication::font("QMenu")).height() + 2;
}

void CGeneralInfoDlg::DoLayout(int width, int minimumHeight)
{
    const QFontMetrics metrics(QApplication::font("QMenu"));
    const int row = RowHeight();
    // Both label columns get the width of the wider of "Name :" and "Alias :" plus 6. The value
    // takes the rest of the row and never goes below 0.
    width = std::max(width, kMinimumWidth);
    const int labelWidth =
        std::max(metrics.horizontalAdvance(m_nameLabel->text()), metrics.horizontalAdvance(m_aliasLabel->text())) + 6;
    const int valueWidth = std::max(width - 2 * kMargin - labelWidth, 0);

    int y = kMargin;
    for (auto [label, value] : {std::pair{m_nameLabel, m_nameValue}, std::pair{m_aliasLabel, m_aliasValue}}) {
        label->setGeometry(kMargin, y, labelWidth, row);
        value->setGeometry(kMargin + labelWidth, y, valueWidth, row);
        y += row + kSpacing;
    }
    // The band covers the name and alias rows. paintEvent fills it with a different colour from
    // the area below.
    m_bandHeight = kMargin + 2 * row;

    // The picture, its frame and the navigation row below it.
    const int pictureTop = m_bandHeight + kMargin;
    const QPixmap pixmap = m_picture->pixmap();
    // The picture area is at least kPictureSize in each direction and grows to fit a larger
    // pixmap.
    const QSize pictureSize = m_picture->isVisible() && !pixmap.isNull()
        ? QSize(std::max(kPictureSize, pixmap.width()), std::max(kPictureSize, pixmap.height()))
        : QSize(kPictureSize, kPictureSize);
    // The navigation row holds the whole counter text ("783 / 783") between its buttons: when that is wider than
    // the picture, the picture area widens and the picture stands in its middle.
    const int counterWidth = m_counter->fontMetrics().horizontalAdvance(m_counter->text()) + 4;
    // For example, a counter text 40 pixels wide gives counterWidth 44 and rowWidth 4 × 16 + 44 =
    // 108.
    const int rowWidth = 4 * (kButtonSize + kSpacing) + counterWidth;
    const int areaWidth = m_counter->isVisible() ? std::max(pictureSize.width(), rowWidth) : pictureSize.width();
    m_picture->setGeometry(kMargin + (areaWidth - pictureSize.width()) / 2, pictureTop, pictureSize.width(),
                           pictureSize.height());
    m_pictureFrame->setGeometry(m_picture->geometry().adjusted(-1, -1, 1, 1));
    m_pictureFrame->setVisible(m_picture->isVisible() && pictureSize.width() >= kFrameMinimumWidth);
    int pictureEnd = pictureTop + pictureSize.height() + kSpacing;
    if (m_counter->isVisible()) {
        const int left = kMargin;
        const int right = kMargin + areaWidth;
        // With areaWidth 108, right is 112. The buttons then land at x 4, 20, 81 and 97, and the
        // counter starts at 36 with width 112 − 36 − 32 = 44, which is exactly its text width.
        m_buttons[0]->move(left, pictureEnd);
        m_buttons[1]->move(left + kButtonSize + kSpacing, pictureEnd);
        m_buttons[2]->move(right - 2 * kButtonSize - kSpacing, pictureEnd);
        m_buttons[3]->move(right - kButtonSize, pictureEnd);
        const int counterLeft = left + 2 * (kButtonSize + kSpacing);
        m_counter->setGeometry(counterLeft, pictureEnd, std::max(right - counterLeft - 2 * (kButtonSize + kSpacing), 0),
                               kButtonSize);
        pictureEnd += kButtonSize;
    }

    // The further pairs to the right of the picture, empty ones collapsed.
    const int pairLeft = kMargin + areaWidth + kMargin;
    // The pairs stand in a column to the right of the picture area. Each label has its own row,
    // and its value goes on the next row, indented by kValueIndent.
    const int pairWidth = std::max(width - pairLeft - kMargin, 0);
    int pairY = pictureTop;
    for (int i = 0; i < kPairs; ++i) {
        const bool shown = !m_pairLabels[i]->text().isEmpty() || !m_pairValues[i]->text().isEmpty();
        m_pairLabels[i]->setVisible(shown);
        m_pairValues[i]->setVisible(shown);
        if (!shown)
            continue;
        m_pairLabels[i]->setGeometry(pairLeft, pairY, pairWidth, row);
        pairY += row + kSpacing;
        m_pairValues[i]->setGeometry(pairLeft + kValueIndent, pairY, std::max(pairWidth - kValueIndent, 0), row);
        pairY += row + kSpacing;
    }
    // The dialog's height is the bottom of the pairs column or of the picture and navigation,
    // whichever is lower, but never less than minimumHeight. That way it fills the viewport.
    const int height = std::max({pairY + kMargin, pictureEnd + kMargin, minimumHeight});
    setFixedSize(width, height);
    update();
}

void CGeneralInfoDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // This matches the look of DoLayout: the name and alias band on the alternate base colour, and
    // everything below on the base colour that the picture's own background uses too.
    painter.fillRect(QRect(0, 0, width(), m_bandHeight), palette().color(QPalette::AlternateBase));
    painter.fillRect(QRect(0, m_bandHeight, width(), height() - m_bandHeight), palette().color(QPalette::Base));
}

CGeneralPane::CGeneralPane(CViewEventBus* bus, QWidget* parent)
    : CInfoPane(bus, parent)
    , m_scroll(new QScrollArea(this))
    , m_dialog(new CGeneralInfoDlg)
{
    setObjectName(QStringLiteral("idc_1304"));
    setWindowTitle(QStringLiteral("General"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area takes over the parentless dialog. Its horizontal bar is off because DoLayout
    // fits the dialog to the viewport width.
    m_scroll->setWidget(m_dialog);
    connect(m_dialog, &CGeneralInfoDlg::navigate, this, &CGeneralPane::OnNavigate);
    ShowNone();
}

void CGeneralPane::resizeEvent(QResizeEvent* event)
{
    CInfoPane::resizeEvent(event);
    m_scroll->setGeometry(rect());
    Relayout();
}

void CGeneralPane::Relayout()
{
    // The vertical scroll bar is always there, and the maximum viewport size already leaves room for it.
    const QSize viewport = m_scroll->maximumViewportSize();
    m_dialog->DoLayout(viewport.width(), viewport.height());
    // DoLayout never makes the dialog shorter than the viewport. The bar is only enabled when the
    // content is really taller than that.
    m_scroll->verticalScrollBar()->setEnabled(m_dialog->height() > m_scroll->viewport()->height());
}

QImage CGeneralPane::RecordImage() const
{
    const CItemDetailsPtr& details = Details();
    // With no details, or an image index outside the thumbnails, the result is a null image, and
    // SetPicture then hides the picture.
    if (!details || details->imageIndex < 0 || details->imageIndex >= details->thumbnails.Count())
        return {};
    return details->thumbnails.At(details->imageIndex);
}

void CGeneralPane::Refresh()
{
    // The pairs and both picture lists are cleared before every path, so nothing from the previous
    // selection shows through.
    m_dialog->ClearPairs();
    m_pictures.clear();
    m_dibs.clear();
    m_pictureIndex = -1;
    const int count = SelectionCount();
    if (count == 0)
        ShowNone();
    else if (count > 1)
        ShowSeveral();
    else {
        CountPictures();
        Fill();
    }
    Relayout();
}

void CGeneralPane::ShowNone()
{
    m_dialog->NameLabel()->clear();
    m_dialog->NameValue()->setText(QStringLiteral("No file is selected"));
    m_dialog->AliasLabel()->clear();
    m_dialog->AliasValue()->clear();
    m_dialog->SetPicture({});
    m_dialog->SetNavigation(m_dialog->Counter()->text(), false);
}

void CGeneralPane::ShowSeveral()
{
    const CItemDetails& details = *Details();
    m_dialog->NameLabel()->setText(QStringLiteral("Name :"));
    m_dialog->NameValue()->setText(QStringLiteral("Multiple Files"));
    m_dialog->AliasLabel()->setText(QStringLiteral("Total Count :"));
    // The total count is the number of detail items. The total size below is formatted by the data
    // source, which is given an identifier holding nothing but the summed size and is asked for
    // column 3, the Length text.
    m_dialog->AliasValue()->setText(QString::number(details.items.size()));
    if (CViewDataSource* source = DataSource()) {
        CCatalogItemIDList total;
        total.AppendVolumeFile(std::nullopt, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr,
                               details.size, false, 0, QZ_NO_ICON, QZ_NO_ICON);
        QStringList texts;
        // GetColumnTexts returns 0 on success here. On failure, or with no text, the Total Size
        // pair is left out.
        if (source->GetColumnTexts(total, -1, {3}, texts, nullptr, nullptr, nullptr) == 0 && !texts.isEmpty())
            m_dialog->AddPair(QStringLiteral("Total Size"), texts.first());
    }
    m_dialog->SetPicture(RecordImage());
    m_dialog->SetNavigation(m_dialog->Counter()->text(), false);
}

void CGeneralPane::CountPictures()
{
    // Each thumbnail value adds one entry to m_pictures and one to m_dibs, so both lists share
    // their indexes. The first entry shows the record's own thumbnail; later entries are scaled
    // from their DIB, or are a null image when the DIB is missing.
    for (const auto& value : Details()->itemData) {
        const uint8_t type = value->GetType();
        if (type != QZ_VAR_THUMBNAIL && type != QZ_VAR_THUMBNAIL2)
            continue;
        CDib* dib = nullptr;
        value->GetData(&dib);
        if (m_dibs.isEmpty())
            m_pictures.append(RecordImage());
        else
            m_pictures.append(dib ? ComposeNewIcon(dib->ToImage(), kPictureSize, kPictureSize, -1, -1, -1, -1)
                                  : QImage());
        m_dibs.append(dib);
    }
    // The index is set to 0 even when no thumbnail was found. Fill checks m_pictures for that case
    // before it uses the index.
    m_pictureIndex = 0;
}

void CGeneralPane::Fill()
{
    CViewDataSource* source = DataSource();
    QStringList texts;
    // The texts come back in kColumns order, so index 0 is Name, 1 Alias, 2 Length, 3 Created, 4
    // Modified and 5 Attributes. A failed call or a short list leaves the pane as Refresh cleared
    // it.
    if (!source ||
        source->GetColumnTexts(Details()->items.front(), -1, kColumns, texts, nullptr, nullptr, nullptr) != 0 ||
        texts.size() < kColumns.size())
        return;
    // Fill is also called from OnNavigate without Refresh, so it has to clear the pairs itself.
    // Otherwise the previous picture's size, depth and rotation pairs would stay.
    m_dialog->ClearPairs();
    m_dialog->NameLabel()->setText(QStringLiteral("Name :"));
    m_dialog->NameValue()->setText(texts.at(0));
    m_dialog->AliasLabel()->setText(QStringLiteral("Alias :"));
    m_dialog->AliasValue()->setText(texts.at(1));
    m_dialog->AddPair(QStringLiteral("Length :"), texts.at(2));
    m_dialog->AddPair(QStringLiteral("Created :"), texts.at(3));
    m_dialog->AddPair(QStringLiteral("Modified :"), texts.at(4));
    m_dialog->AddPair(QStringLiteral("Attributes :"), texts.at(5));
    // With no thumbnail values, the record image is shown on its own, with no counter.
    if (m_pictures.isEmpty()) {
        m_dialog->SetPicture(RecordImage());
        m_dialog->SetNavigation(m_dialog->Counter()->text(), false);
        return;
    }
    // The DIB of the current picture adds its original size, colour depth and rotation. Each one
    // is shown only when it can be read and is not zero.
    if (const CDib* dib = m_dibs.at(m_pictureIndex)) {
        QSize size;
        if (dib->GetOriginalSize(&size) && size.width() != 0 && size.height() != 0)
            m_dialog->AddPair(QStringLiteral("Original Size :"),
                              QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
        uint16_t depth = 0;
        if (dib->GetOriginalColorDepth(&depth) && depth != 0)
            m_dialog->AddPair(QStringLiteral("Color Depth :"), QStringLiteral("%1 bpp").arg(depth));
        uint16_t rotation = 0;
        if (dib->GetOriginalRotation(&rotation) && rotation != 0)
            m_dialog->AddPair(QStringLiteral("Rotation :"), QStringLiteral("%1 degress").arg(rotation));
    }
    m_dialog->SetPicture(m_pictures.at(m_pictureIndex));
    // The counter is one-based, so index 2 of 5 reads "3 / 5". The buttons and the counter only
    // show when PictureCount is at least 2.
    m_dialog->SetNavigation(QStringLiteral("%1 / %2").arg(m_pictureIndex + 1).arg(PictureCount()), PictureCount() >= 2);
}

void CGeneralPane::OnNavigate(int command)
{
    // Navigation only applies while a single item is shown and it has at least one picture.
    if (SelectionCount() != 1 || m_pictures.isEmpty())
        return;
    int index = m_pictureIndex;
    switch (command) {
    case ID_PICTURE_FIRST:
        index = 0;
        break;
    case ID_PICTURE_PREVIOUS:
        // Previous and Next stop at the ends instead of wrapping around. On the first picture,
        // Previous leaves the index as it is, and the early return below skips the refill.
        if (index >= 1)
            --index;
        break;
    case ID_PICTURE_NEXT:
        if (index < PictureCount() - 1)
            ++index;
        break;
    case ID_PICTURE_LAST:
        index = PictureCount() - 1;
        break;
    default:
        return;
    }
    if (index == m_pictureIndex)
        return;
    m_pictureIndex = index;
    Fill();
    Relayout();
}
