// What the image name page computes without widgets: the source root, the proposed image name, the allowed
// characters of a name, and the rows of the track list of an audio CD.
#pragma once

#include "qzshared/CDDBTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// The path with a final "/" ("/" stays "/", an empty path stays empty).
QString NormaliseSourceRoot(const QString& path);
// "<label>_<serial in upper-case hexadecimal>"; a volume without a label is named after its folder (the
// display name of its root), "Untitled" when that has none.
QString ProposeImageName(const QString& label, uint32_t serial, const QString& folderName);
// Letters, digits, blanks and "_" are allowed in an image name.
bool IsImageNameCharacter(QChar c);
// The name without the characters that are not allowed.
QString StripImageName(const QString& name);

// One row of the track list.
struct STrackRow {
    QString number;  // "%d" of the 1-based track number
    QString title;
    int lengthSeconds = 0;
    QString length;  // "%2d:%02d" of minutes and seconds
};

// One row per track of the positions (the last position is the lead-out). Titles come from the album's list,
// "Track%02d.cda" where it has none. A track that would end before it starts is 0 seconds long.
QList<STrackRow> BuildTrackRows(const QList<CCDDBTrackPosition>& positions, const QStringList& titles);
// "Track%02d.cda" of the 1-based number.
QString TrackFileName(int number);
