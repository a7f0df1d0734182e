/*
 * Builds the About dialog. A side picture is painted on the left. On the right sit the product
 * name, the version line, a rights notice, two link labels, a read-only legal text and an OK
 * button. The picture is drawn in code, not loaded from a file. The link labels open their targets
 * through QLabel's external-link handling. Object names of the form idc_N or idd_N tag the widgets
 * that carry a numeric identifier.
 */
#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

const char* const kMailAddress = "support@harrowen.example";
const char* const kWebAddress = "https://www.harrowen.example/";

// The picture along the left side: a stack of discs on a blue band.
QPixmap MakeSidePicture()
{
    // The pixmap starts with undefined content, but the gradient fill below covers every pixel, so
    // no clearing fill is needed first.
    QPixmap pixmap(96, 220);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 0, pixmap.height());
    band.setColorAt(0, QColor(0x1f, 0x4e, 0x96));
    band.setColorAt(1, QColor(0x8a, 0xb4, 0xe8));
    painter.fillRect(pixmap.rect(), band);
    // Each disc steps 6 right and 34 down, so the first is at (14,30) and the third at (26,98).
    // Each disc is 56 across with a 7-unit hub at its centre.
    for (int i = 0; i < 3; ++i) {
        const QRectF disc(14 + i * 6, 30 + i * 34, 56, 56);
        painter.setPen(QPen(QColor(0x20, 0x30, 0x50), 1.5));
        painter.setBrush(QColor(0xe8, 0xec, 0xf2));
        painter.drawEllipse(disc);
        painter.setBrush(QColor(0x1f, 0x4e, 0x96));
        painter.drawEllipse(disc.center(), 7, 7);
    }
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(11);
    painter.setFont(font);
    // The name is centred in a 30-pixel band starting at y 170, just below the last disc, which
    // ends at y 154.
    painter.drawText(QRect(0, 170, pixmap.width(), 30), Qt::AlignCenter, QStringLiteral("Velkor"));
    return pixmap;
}

QLabel* MakeLink(const QString& url, const QString& text, const QString& tooltip, int id)
{
    // Url and text are both HTML-escaped before going into the anchor, so characters such as & or
    // < show literally instead of being read as markup.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped()));
    // The object name carries the numeric id, so 1000 gives idc_1000.
    link->setObjectName(QStringLiteral("idc_%1").arg(id));
    link->setOpenExternalLinks(true);
    // TextBrowserInteraction lets the link be selected and followed with both the mouse and the
    // keyboard.
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setToolTip(tooltip);
    link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // sized to its text
    return link;
}

}  // namespace

QString CAboutDlg::VersionText()
{
    // The suffix is empty, but its leading space stays, which leaves a space before the closing
    // parenthesis.
    return QString::asprintf("%d.%d (Build %d %s)", 2, 0, 1043, "");
}

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("idd_100"));
    setWindowTitle(QStringLiteral("About Velkor"));

    auto* picture = new QLabel;
    picture->setPixmap(MakeSidePicture());
    picture->setAlignment(Qt::AlignTop);

    auto* product = new QLabel(QStringLiteral("Velkor"));
    QFont bold = product->font();
    bold.setBold(true);
    // The product name is drawn at 1.4 times the default point size, so 9 pt becomes 12.6 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    product->setFont(bold);
    auto* version = new QLabel(VersionText());
    version->setObjectName(QStringLiteral("idc_1002"));
    auto* rights = new QLabel(QStringLiteral("Copyright \u00a9 Harrowen\nAll Rights Reserved"));

    auto* legal = new QPlainTextEdit;
    legal->setObjectName(QStringLiteral("idc_1048"));
    legal->setReadOnly(true);
    legal->setPlainText(QStringLiteral(
        "Warning: this program is protected by copyright law. Copying or distributing this program, or any part "
        "of it, without the permission of Harrowen is not allowed and may be prosecuted."));
    // The width floor and height cap keep the legal text a short scrolling box, so it does not
    // stretch the dialog.
    legal->setMinimumWidth(320);
    legal->setMaximumHeight(90);

    auto* links = new QHBoxLayout;
    links->addWidget(MakeLink(QStringLiteral("mailto:") + QLatin1String(kMailAddress), QLatin1String(kMailAddress),
                              QStringLiteral("Send mail to Harrowen"), 1000));
    links->addSpacing(16);
    links->addWidget(MakeLink(QLatin1String(kWebAddress), QLatin1String(kWebAddress),
                              QStringLiteral("Open Harrowen www pages"), 1001));
    links->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(product);
    text->addWidget(version);
    text->addWidget(rights);
    text->addLayout(links);
    text->addWidget(legal);
    text->addStretch();
    text->addWidget(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    // Stretch factor 1 gives all extra width to the text column, while the picture stays at its
    // 96-pixel pixmap width.
    layout->addLayout(text, 1);
}
