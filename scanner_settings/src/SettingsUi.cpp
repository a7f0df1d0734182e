/*
 * Supplies the desktop-backed defaults behind the settings seams. CDesktopShellInfo answers icon
 * and name questions through Qt's MIME database, icon theme and file icon provider, falling back
 * to a drawn sheet icon. CSettingsUi forwards its choosers to QFileDialog and runs dialogs with
 * exec. One instance per process sits in a function-local static that current() fills on first use
 * and install() replaces. The free functions send messages and questions through the prompt
 * service under one caption.
 */
#include "SettingsUi.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

namespace {

std::unique_ptr<CSettingsUi>& Installed()
{
    // Empty until the first call to current(). install(nullptr) empties it again, and the next
    // current() creates a fresh default.
    static std::unique_ptr<CSettingsUi> ui;
    return ui;
}

// A plain sheet of paper with a folded corner, for files the theme has no icon for.
QIcon DrawnFileIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(Qt::white);
    // Half-pixel coordinates put the 1-pixel pen on pixel centres so the edges stay sharp. The
    // top-right corner is cut from (10.5, 0.5) to (13.5, 3.5), and the two lines below draw the
    // fold.
    const QPointF sheet[] = {{2.5, 0.5}, {10.5, 0.5}, {13.5, 3.5}, {13.5, 15.5}, {2.5, 15.5}};
    painter.drawPolygon(sheet, 5);
    painter.drawLine(QPointF(10.5, 0.5), QPointF(10.5, 3.5));
    painter.drawLine(QPointF(10.5, 3.5), QPointF(13.5, 3.5));
    return QIcon(pixmap);
}

}  // namespace

QIcon CDesktopShellInfo::iconForExtension(const QString& extension)
{
    // Matching by name alone reads no file: extension "pdf" is looked up as "testfile.pdf". The
    // type's own icon is tried first, then its generic icon, then the drawn one.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("testfile.") + extension, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    return icon.isNull() ? DrawnFileIcon() : icon;
}

QIcon CDesktopShellInfo::iconForPath(const QString& path)
{
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    return icon.isNull() ? DrawnFileIcon() : icon;
}

QString CDesktopShellInfo::displayName(const QString& path)
{
    const QFileInfo info(path);
    // A path ending in a separator has no file name, so it comes back unchanged.
    return info.fileName().isEmpty() ? path : info.fileName();
}

QList<SFileIcon> CDesktopShellInfo::iconsInFile(const QString& path)
{
    // Lower-casing also accepts "ICO" or "PNG". Any other type answers empty without the file
    // being opened.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != u"ico" && suffix != u"png" && suffix != u"svg")
        return {};
    QImageReader reader(path);
    // Only the image the reader returns first becomes the single icon at index 0. An unreadable
    // file answers an empty list.
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return {SFileIcon{0, QIcon(QPixmap::fromImage(image))}};
}

QString CSettingsUi::chooseFile(QWidget* parent, const QString& title, const QString& start, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QString CSettingsUi::chooseFolder(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start);
}

int CSettingsUi::runDialog(QDialog& dialog)
{
    return dialog.exec();
}

IShellInfo& CSettingsUi::shell()
{
    return m_shell;
}

CSettingsUi& CSettingsUi::current()
{
    // The default is created here on first use, so callers never get a null instance.
    if (!Installed())
        Installed() = std::make_unique<CSettingsUi>();
    return *Installed();
}

void CSettingsUi::install(std::unique_ptr<CSettingsUi> ui)
{
    Installed() = std::move(ui);
}

QWidget* DialogParent(QWidget* parent)
{
    return parent ? parent : QApplication::activeWindow();
}

QString SettingsCaption()
{
    return QStringLiteral("Velkor");
}

void SettingsMessage(const QString& text, PromptIcon icon)
{
    CPromptService::message(text, SettingsCaption(), icon);
}

PromptButton SettingsAsk(const QString& text, PromptButtons buttons, PromptIcon icon, QWidget* owner)
{
    return CPromptService::ask(text, SettingsCaption(), buttons, icon, PromptNoButton, owner);
}
