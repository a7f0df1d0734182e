/*
 * Runs the four-step media image wizard. CSetupVolume holds the shared parser state, a stack of
 * four CWizardPage objects whose stack index equals the step number, and a header that paints the
 * current step's picture, title and numbered markers. Back and Next ask the active page for its
 * target step. goTo switches the stack, calls the page's enter with the step left and repaints the
 * header. The last media path and rule name are read from qzImage.xml in the data folder when the
 * wizard opens, and written back when Start is accepted on the summary step.
 */
#include "SetupVolume.h"

#include "DialogParts.h"
#include "VolumePage4.h"
#include "VolumePages.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/HelpService.h"
#include "qzshared/SettingsFileNotices.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// One title per step, in step order; the header indexes it only after checking that the step is
// between 0 and QZ_PAGE_SUMMARY.
const char* const kStepTitles[] = {"Select the media", "Name the image", "Choose a scanning rule",
                                   "Check and start"};

// The picture of a step, 48 x 48 at (x, y): a disc, a label, a list of rules, a check mark.
void DrawStepPicture(QPainter& painter, int step, QPointF at)
{
    // save and restore keep this translation, pen and brush from leaking into the header's later
    // text and markers.
    painter.save();
    painter.translate(at);
    painter.setPen(QPen(QColor(60, 80, 120), 1.5));
    // The summary step, and any other value, falls to the default check mark.
    switch (step) {
    case QZ_PAGE_MEDIA:
        painter.setBrush(QColor(210, 220, 240));
        painter.drawEllipse(QPointF(24, 24), 21, 21);
        painter.setBrush(QColor(150, 175, 225));
        painter.drawEllipse(QPointF(24, 24), 9, 9);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(24, 24), 3.5, 3.5);
        break;
    case QZ_PAGE_IMAGE_NAME: {
        QPainterPath tag;
        tag.moveTo(6, 14);
        tag.lineTo(32, 14);
        tag.lineTo(44, 24);
        tag.lineTo(32, 34);
        tag.lineTo(6, 34);
        tag.closeSubpath();
        painter.setBrush(QColor(250, 225, 140));
        painter.drawPath(tag);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(33, 24), 3, 3);
        painter.drawLine(QPointF(11, 21), QPointF(25, 21));
        painter.drawLine(QPointF(11, 27), QPointF(22, 27));
        break;
    }
    case QZ_PAGE_RULE:
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(8.5, 4.5, 30, 39));
        for (int line = 0; line < 4; ++line) {
            // Hues 0, 70, 140 and 210 give each of the four rows its own colour, and each row sits
            // 8 pixels below the previous one.
            painter.setBrush(QColor::fromHsv(line * 70, 150, 220));
            painter.drawRect(QRectF(13.5, 10.5 + 8 * line, 5, 5));
            painter.drawLine(QPointF(22, 13 + 8 * line), QPointF(34, 13 + 8 * line));
        }
        break;
    default:
        painter.setBrush(QColor(170, 220, 170));
        painter.drawEllipse(QPointF(24, 24), 20, 20);
        painter.setPen(QPen(QColor(30, 110, 40), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(14, 25), QPointF(21, 32), QPointF(34, 16)}));
        break;
    }
    painter.restore();
}

}  // namespace

// Plain concatenation, so dataFolder must already end with a separator: "/x/" gives
// "/x/qzImage.xml".
QString ImageSettingsPath(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("qzImage.xml");
}

CWizardPage::CWizardPage(CSetupVolume* sheet, int dialogId) : QWidget(sheet), m_sheet(sheet), m_dialogId(dialogId)
{
    setObjectName(DialogName(dialogId));
}

// Pages reach the shared state and job through the sheet instead of keeping their own pointers.
QZ_SHARED_PARSER* CWizardPage::state() const
{
    return m_sheet->state();
}

CParserParam* CWizardPage::job() const
{
    return m_sheet->state()->job;
}

bool CWizardPage::targetIsDatabase() const
{
    // True only when a job exists, it has a volume, GetArchiveCatalog returns 0 with a non-null
    // catalog, and that catalog reports a database.
    CArchiveVolume* volume = job() ? job()->volume : nullptr;
    CArchiveCatalog* catalog = nullptr;
    return volume && volume->GetArchiveCatalog(&catalog) == 0 && catalog && catalog->IsDatabase();
}

CWizardHeader::CWizardHeader(CSetupVolume* sheet) : QWidget(sheet), m_sheet(sheet)
{
    setObjectName(QStringLiteral("idc_4096"));
    setFixedHeight(kHeight);
}

void CWizardHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, width(), 0);
    background.setColorAt(0, QColor(225, 234, 248));
    background.setColorAt(0.5, Qt::white);
    painter.fillRect(rect(), background);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);

    // Before the first goTo the index is -1, and only the background and bottom line are drawn.
    const int step = m_sheet->activeIndex();
    if (step < 0 || step > QZ_PAGE_SUMMARY)
        return;
    DrawStepPicture(painter, step, QPointF(3, 5));

    QFont title = font();
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(40, 50, 70));
    painter.drawText(QRect(72, 6, width() - 80, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromLatin1(kStepTitles[step]));
    painter.setFont(font());
    // One 20-pixel circle per step, every 31 pixels from x 72.5, so marker 2 starts at 134.5. The
    // current step is dark blue, earlier steps light blue and later ones white, each numbered from
    // 1.
    for (int marker = 0; marker <= QZ_PAGE_SUMMARY; ++marker) {
        const QRectF box(31 * marker + 72.5, 33.5, 20, 20);
        const bool current = marker == step;
        painter.setPen(QPen(QColor(60, 80, 120), 1));
        painter.setBrush(current ? QColor(60, 110, 200) : marker < step ? QColor(190, 205, 235) : Qt::white);
        painter.drawEllipse(box);
        painter.setPen(current ? Qt::white : QColor(40, 50, 70));
        painter.drawText(box, Qt::AlignCenter, QString::number(marker + 1));
    }
}

CSetupVolume::CSetupVolume(QZ_SHARED_PARSER* state, QWidget* parent) : QDialog(parent), m_state(state)
{
    setObjectName(DialogName(kCaptionId));
    setWindowTitle(QStringLiteral("Create Media Image"));
    m_state->ruleIndex = -1;
    loadImageSettings();

    m_header = new CWizardHeader(this);
    m_stack = new QStackedWidget(this);
    // Stack order follows step numbers, not class names: CVolumePage4 is step 1 and CVolumePage3
    // is the summary.
    m_pages = {new CVolumePage1(this), new CVolumePage4(this), new CVolumePage2(this), new CVolumePage3(this)};
    for (CWizardPage* page : m_pages)
        m_stack->addWidget(page);

    m_back = new QPushButton(QStringLiteral("< Back"), this);
    m_back->setObjectName(ControlName(12323));
    m_next = new QPushButton(QStringLiteral("Next >"), this);
    m_next->setObjectName(ControlName(12324));
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_start->setObjectName(ControlName(12325));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(ControlName(2));
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName(ControlName(9));
    // With auto-default off, Enter triggers only the button setButtons marks as default.
    for (QPushButton* button : {m_back, m_next, m_start, cancel, help})
        button->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, this, &CSetupVolume::onBack);
    connect(m_next, &QPushButton::clicked, this, &CSetupVolume::onNext);
    connect(m_start, &QPushButton::clicked, this, &CSetupVolume::accept);
    connect(cancel, &QPushButton::clicked, this, &CSetupVolume::reject);
    // Help names the shown page; F1 names the page it is pressed on, or the wizard itself.
    const auto pageContext = [this] {
        // Before any page is active, the wizard's own help context is used.
        return m_active >= 0 ? uint32_t(m_pages[size_t(m_active)]->dialogId()) : uint32_t(kHelpContext);
    };
    connect(help, &QPushButton::clicked, this, [pageContext] { RequestHelp(pageContext()); });
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, [this, pageContext] {
        const QWidget* focus = focusWidget();
        // F1 names the page only when keyboard focus lies inside the page now on the stack.
        const bool onPage = focus && m_stack->currentWidget()->isAncestorOf(focus);
        RequestHelp(onPage ? pageContext() : uint32_t(kHelpContext));
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_start);
    buttons->addSpacing(8);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(11, 11, 11, 11);
    body->addWidget(m_stack, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addLayout(body, 1);
    resize(560, 460);

    // Called last, so every page and button exists when the first page's enter runs.
    goTo(QZ_PAGE_MEDIA);
}

void CSetupVolume::loadImageSettings()
{
    // The rule page starts on the rule of the last media image, else on its default, never on a rule another
    // dialog happened to select.
    m_state->ruleIndex = -1;
    CXmlSettingsDocument document;
    const QString path = ImageSettingsPath(m_state->dataFolder);
    QString problem;
    // An unreadable file is reported, leaving no remembered path and the rule index at -1. A file
    // whose root is not parse_setup is ignored without a message.
    if (!document.Load(path, &problem)) {
        TellUnreadableSettingsFile(path, problem,
                                   QStringLiteral("The wizard starts without the last medium and rule"));
        return;
    }
    if (!document.IsNodeName(document.GetRootNode(), QStringLiteral("parse_setup")))
        return;
    // Each child is read in turn, so a later "path" or "profile" node overrides an earlier one.
    for (int node = document.GetFirstChildNode(document.GetRootNode()); node >= 0;
         node = document.GetNextSiblingNode(node)) {
        const QString& value = *document.GetNodeValue(node);
        if (document.IsNodeName(node, QStringLiteral("path"))) {
            m_rememberedPath = value;
        } else if (document.IsNodeName(node, QStringLiteral("profile"))) {
            // The profile is matched to a rule name ignoring case. A name that matches no rule
            // leaves the index at -1.
            for (size_t i = 0; i < m_state->rules.size(); ++i) {
                if (m_state->rules[i]->name.compare(value, Qt::CaseInsensitive) == 0) {
                    m_state->ruleIndex = int32_t(i);
                    break;
                }
            }
        }
    }
}

void CSetupVolume::saveImageSettings()
{
    const int ruleIndex = m_state->ruleIndex;
    // A CDDB job never chose a rule: its profile stays empty.
    const QString profile = ruleIndex >= 0 && size_t(ruleIndex) < m_state->rules.size()
                                ? m_state->rules[size_t(ruleIndex)]->name
                                : QString();
    CXmlSettingsDocument document;
    const int root = document.AddRootNode(QStringLiteral("parse_setup"));
    document.AddChildNode(root, QStringLiteral("path"), static_cast<CVolumePage1*>(page(QZ_PAGE_MEDIA))->path());
    document.AddChildNode(root, QStringLiteral("profile"), profile);
    const QString path = ImageSettingsPath(m_state->dataFolder);
    QString error;
    QString keptAs;
    // The copy the save may keep is reported whether or not the save succeeded. A failed save only
    // sends a warning, and the wizard still closes.
    const bool saved = document.Save(path, std::nullopt, &error, &keptAs);
    TellKeptSettingsCopy(path, keptAs);
    if (!saved)
        SendErrorMessage(QStringLiteral("The wizard's settings could not be saved in \"%1\": %2")
                             .arg(path, AsSentence(error)),
                         QZ_MSG_WARNING, 0);
}

void CSetupVolume::setButtons(bool back, bool next)
{
    // On the summary step, Next is hidden and Start shown. The next flag enables whichever of the
    // two is visible.
    const bool last = m_active == QZ_PAGE_SUMMARY;
    m_back->setEnabled(back);
    m_next->setVisible(!last);
    m_next->setEnabled(next && !last);
    m_start->setVisible(last);
    m_start->setEnabled(next && last);
    (last ? m_start : m_next)->setDefault(true);
}

void CSetupVolume::goTo(int index)
{
    const int previous = m_active;
    m_active = index;
    m_stack->setCurrentIndex(index);
    // enter receives the step just left, or -1 on the first call from the constructor.
    m_pages[size_t(index)]->enter(previous);
    // Repaints the header so the picture, title and markers follow the new step.
    m_header->update();
}

void CSetupVolume::onNext()
{
    if (m_active < 0 || m_active >= QZ_PAGE_SUMMARY || !m_next->isEnabled())
        return;
    const int target = m_pages[size_t(m_active)]->next();
    // A negative target means the page refused to move, so the wizard stays where it is.
    if (target >= 0)
        goTo(target);
}

void CSetupVolume::onBack()
{
    if (m_active <= QZ_PAGE_MEDIA || !m_back->isEnabled())
        return;
    // The active page chooses where Back leads; on the first step Back is ignored.
    goTo(m_pages[size_t(m_active)]->back());
}

void CSetupVolume::accept()
{
    // Start is the only way to accept; any other call before the summary step is ignored.
    if (m_active != QZ_PAGE_SUMMARY)
        return;
    // The summary page finishes first, then the media path and rule are saved, and only then does
    // the dialog close.
    static_cast<CVolumePage3*>(page(QZ_PAGE_SUMMARY))->finish();
    saveImageSettings();
    QDialog::accept();
}
