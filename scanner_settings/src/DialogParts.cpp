/*
 * Helpers shared by the settings dialogs. They turn numeric resource ids into object names, build
 * named check boxes and spin boxes, and provide a header band widget that paints its own
 * background. They also build the message texts for unreadable and unwritable files, and the
 * OK/Cancel/Help button row. MakeButtonRow wires OK and Cancel to the dialog's accept and reject.
 * Both the Help button and F1 (through ForwardHelpKey) send the dialog's help context to
 * RequestHelp.
 */
#include "DialogParts.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/HelpService.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

QString DialogName(int id)
{
    // For example, DialogName(23013) gives "idd_23013", and ControlName(1) gives "idc_1".
    return QStringLiteral("idd_%1").arg(id);
}

QString ControlName(int id)
{
    return QStringLiteral("idc_%1").arg(id);
}

QCheckBox* NamedCheckBox(QWidget* parent, const QString& text, int id)
{
    return Named(new QCheckBox(text, parent), id);
}

QSpinBox* NamedSpinBox(QWidget* parent, int id, int floor)
{
    auto* spin = Named(new QSpinBox(parent), id);
    // Only the lower bound varies; the top is always INT_MAX, so no practical count is cut off.
    spin->setRange(floor, INT_MAX);
    spin->setMinimumWidth(90);
    return spin;
}

namespace {

// A small picture of a gear-like wheel over a page: the settings mark of the header band.
QPixmap HeaderPicture()
{
    // The transparent 40x40 start means only the drawn shapes cover the band's background.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(70, 90, 130), 1.5));
    painter.setBrush(QColor(235, 240, 250));
    // The page is 22 by 30, with four text lines at y 10, 16, 22 and 28. The wheel, radius 9 at
    // (28,28), overlaps the page's lower right corner and has a white hub of radius 3.5.
    painter.drawRect(QRectF(6.5, 3.5, 22, 30));
    for (int line = 0; line < 4; ++line)
        painter.drawLine(QPointF(10, 10 + 6 * line), QPointF(25, 10 + 6 * line));
    painter.setBrush(QColor(90, 140, 210));
    painter.drawEllipse(QPointF(28, 28), 9, 9);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(28, 28), 3.5, 3.5);
    return pixmap;
}

}  // namespace

CHeaderBand::CHeaderBand(const QString& title, const QString& subtitle, int pictureId, QWidget* parent)
    : QWidget(parent)
{
    auto* titleLabel = Named(new QLabel(title, this), 23161);
    QFont bold = titleLabel->font();
    bold.setWeight(QFont::Bold);
    titleLabel->setFont(bold);
    auto* subtitleLabel = Named(new QLabel(subtitle, this), 23162);
    // The band lies on the base colour of the look (white in the light looks) and its texts take the text colour
    // that goes with it, so that they stand out in the Dark look too.
    for (QLabel* label : {titleLabel, subtitleLabel})
        label->setForegroundRole(QPalette::Text);
    // The picture label takes the caller's pictureId as its control name, so each dialog can give
    // its picture its own id.
    auto* picture = Named(new QLabel(this), pictureId);
    picture->setPixmap(HeaderPicture());

    auto* texts = new QVBoxLayout;
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addLayout(texts, 1);
    layout->addWidget(picture);
    // The fixed vertical policy keeps the band at its layout height when the dialog is enlarged.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CHeaderBand::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget fills its whole rectangle itself. The labels on it have no background of their
    // own, so the fill shows behind them. A line in the Mid colour along the bottom edge separates
    // the band from the dialog's contents.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}

QString CannotWriteText(const QString& path, const QString& reason)
{
    // The reason goes through AsSentence before being placed after the quoted path and the colon.
    return QStringLiteral("Cannot write file \"%1\": %2").arg(path, AsSentence(reason));
}

QLabel* MakeUnreadableFileLine(QWidget* parent, const QString& path, const QString& problem, const QString& shown)
{
    // A null result lets callers add the line only when a problem was reported.
    if (problem.isEmpty())
        return nullptr;
    // The caller's text in shown becomes the subject of "shown in its place". For example, "The
    // factory extension table is" reads as "... The factory extension table is shown in its
    // place."
    auto* line = new QLabel(QStringLiteral("\"%1\" cannot be read: %2 %3 shown in its place. OK keeps a copy of "
                                           "the file beside it before writing over it.")
                                .arg(path, AsSentence(problem), shown),
                            parent);
    line->setObjectName(QStringLiteral("unreadableFileLine"));
    // Plain text keeps the path and the problem text from being read as rich-text markup.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("QLabel { color: #a03000; }"));
    return line;
}

QDialogButtonBox* MakeButtonRow(QDialog* dialog, int helpContext, const QString& okText)
{
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(QDialogButtonBox::Ok);
    // The buttons are named by fixed ids: OK is idc_1, Cancel idc_2 and Help idc_9.
    ok->setObjectName(ControlName(1));
    if (!okText.isEmpty())
        ok->setText(okText);
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(ControlName(2));
    box->addButton(QDialogButtonBox::Help)->setObjectName(ControlName(9));
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // helpContext is captured by value, so the lambda keeps working after the caller's variable is
    // gone.
    QObject::connect(box, &QDialogButtonBox::helpRequested, dialog, [helpContext] { RequestHelp(helpContext); });
    // Installing F1 here gives every dialog that uses this row F1 help without a separate call.
    ForwardHelpKey(dialog, helpContext);
    return box;
}

void ForwardHelpKey(QDialog* dialog, int helpContext)
{
    // The shortcut is parented to the dialog, so it lives and dies with it and fires while the
    // dialog's window is active.
    auto* shortcut = new QShortcut(QKeySequence::HelpContents, dialog);
    QObject::connect(shortcut, &QShortcut::activated, dialog, [helpContext] { RequestHelp(helpContext); });
}
