/*
 * Small string helpers behind the image name page, none of them touching widgets.
 */
#include "ImageName.h"

#include <algorithm>

QString NormaliseSourceRoot(const QString& path)
{
    // "/mnt/cd" becomes "/mnt/cd/".
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

QString ProposeImageName(const QString& label, uint32_t serial, const QString& folderName)
{
    if (label.isEmpty())
        return folderName.isEmpty() ? QStringLiteral("Untitled") : folderName;
    // The serial is not padded: label "DATA" with serial 0x1a2b gives "DATA_1A2B".
    return QStringLiteral("%1_%2").arg(label, QString::number(serial, 16).toUpper());
}

bool IsImageNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u' ' || c == u'_';
}

QString StripImageName(const QString& name)
{
    QString stripped;
    std::copy_if(name.begin(), name.end(), std::back_inserter(stripped), IsImageNameCharacter);
    return stripped;
}

QString TrackFileName(int number)
{
    return QString::asprintf("Track%02d.cda", number);
}

QList<STrackRow> BuildTrackRows(const QList<CCDDBTrackPosition>& positions, const QStringList& titles)
{
    QList<STrackRow> rows;
    // n positions give n-1 tracks, each running from its own start to the next one's; fewer than
    // two positions give no rows.
    for (qsizetype i = 0; i + 1 < positions.size(); ++i) {
        const int start = positions[i].minute * 60 + positions[i].second;
        const int end = positions[i + 1].minute * 60 + positions[i + 1].second;
        STrackRow row;
        row.number = QString::number(i + 1);
        row.title = i < titles.size() ? titles[i] : TrackFileName(int(i + 1));
        // Starts 0:02 and 4:05 give 243 seconds, shown as " 4:03".
        row.lengthSeconds = std::max(end - start, 0);
        row.length = QString::asprintf("%2d:%02d", row.lengthSeconds / 60, row.lengthSeconds % 60);
        rows.append(row);
    }
    return rows;
}
