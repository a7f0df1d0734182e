/*
 * Gives a theme picture for a file extension, found through the MIME type its name alone suggests;
 * the type's own icon name is tried before its generic one, and a null image comes back when
 * neither gives one.
 */
#include "IconSource.h"

#include <QIcon>
#include <QMimeDatabase>

QImage CThemeShellIcons::IconForExtension(const QString& extension, int size)
{
    static const QMimeDatabase database;
    // By name only: nothing on the disk is touched.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (name.isEmpty() || !QIcon::hasThemeIcon(name))
            continue;
        const QImage image = QIcon::fromTheme(name).pixmap(size, size).toImage();
        if (!image.isNull())
            return image.size() == QSize(size, size) ? image : image.scaled(size, size);
    }
    return {};
}
