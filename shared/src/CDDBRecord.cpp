// The xmcd record: reading it from an answer or a local file, and writing it for a submission.
#include "qzshared/CDDB.h"

#include "CDDBText.h"

namespace {

// Characters allowed on one written key=value line before its CRLF: key "TTITLE12" (8 characters)
// leaves 254 - 8 - 1 = 245 characters of value per line.
constexpr qsizetype kMaxSubmitLine = 254;
constexpr int kMaxTrackNumber = 99;

// The track number of "TTITLEn" or "EXTTn" keys; -1 for another key or a number outside 0 to 99.
int TrackNumber(const QString& key, QStringView prefix)
{
    if (!key.startsWith(prefix))
        return -1;
    const QString digits = key.mid(prefix.size());
    // Only one or two ASCII digits count, so "TTITLE", "TTITLE007", "TTITLE+1" and "TTITLE 1" give
    // -1 even where toInt alone would accept the text.
    bool ok = digits.size() >= 1 && digits.size() <= 2;
    for (QChar c : digits)
        ok = ok && c >= u'0' && c <= u'9';
    const int track = ok ? digits.toInt() : -1;
    return track <= kMaxTrackNumber ? track : -1;
}

// Sets the list to track + 1 entries and appends value to the last one.
void AppendToTrack(QStringList& list, int track, const QString& value)
{
    // Growing fills any skipped tracks with empty titles, so TTITLE0 then TTITLE2 gives three
    // entries; a repeated key appends its value to the same entry, joining a value written over
    // several lines.
    list.resize(track + 1);
    list[track] += value;
}

// Undoes the writer's escapes in one pass from left to right, so an escaped backslash never starts another escape.
QString Unescape(const QString& value)
{
    QString text;
    text.reserve(value.size());
    // Example: the characters a, \, \, n give a, \, n, because the first backslash pair is
    // consumed before the n is seen; a backslash before any other character, or at the end, is
    // kept as it is.
    for (qsizetype at = 0; at < value.size(); ++at) {
        const QChar next = at + 1 < value.size() ? value.at(at + 1) : QChar();
        if (value.at(at) == u'\\' && (next == u'n' || next == u't' || next == u'\\')) {
            text += next == u'n' ? u'\n' : next == u't' ? u'\t' : u'\\';
            ++at;
        } else {
            text += value.at(at);
        }
    }
    return text;
}

// The frame offset of a comment in the offset list: the unsigned number at its start, 0 when it has none.
// A negative number or one beyond 32 bits comes only from a damaged record: false, and the line is left out.
bool FrameOffset(const QString& comment, uint32_t& offset)
{
    // One leading "+" is allowed; digits after it are read up to the first other character, so
    // "150 frames" gives 150.
    const qsizetype start = comment.startsWith(u'+') ? 1 : 0;
    qsizetype end = start;
    while (end < comment.size() && comment.at(end) >= u'0' && comment.at(end) <= u'9')
        ++end;
    // "#" lines with no number, such as a plain label, add offset 0, while "-150" is refused
    // because it starts with a minus.
    if (end == start) {
        offset = 0;
        return !comment.startsWith(u'-');
    }
    bool ok = false;
    // toUInt fails for values above 4294967295, which refuses the line.
    offset = comment.mid(start, end - start).toUInt(&ok);
    return ok;
}

// Reads at most eight leading hex digits, so the value always fits 32 bits and text after them is
// ignored: "a50d2a0c,b60e1f0d" gives 0xa50d2a0c, and text with no hex digit at its start gives 0.
uint32_t LeadingHex(const QString& text)
{
    qsizetype digits = 0;
    while (digits < text.size() && digits < 8 && QStringLiteral("0123456789abcdefABCDEF").contains(text.at(digits)))
        ++digits;
    return text.left(digits).toUInt(nullptr, 16);
}

}  // namespace

bool CCDDB::ParseRecordBodyHelper(const QString& text, CCDDBRecord& record)
{
    // Cleared first so nothing from an earlier record mixes in; on a false return the record still
    // holds what was read before the failure.
    record = CCDDBRecord();
    bool xmcd = false;
    // Set by the "Track frame offsets:" line and cleared by "Disc length:"; while set, any other
    // non-empty comment line is read as one frame offset.
    bool offsetsOpen = false;
    bool discLength = false;
    bool submittedVia = false;
    bool discId = false;
    bool discTitle = false;
    QString dtitle;
    QString playOrder;

    const QStringList lines = cddb::SplitLines(text);
    for (const QString& line : lines) {
        if (line.startsWith(u'#')) {
            const QString comment = line.size() <= 1 ? QString() : line.mid(1).trimmed();
            if (comment.startsWith(u"xmcd")) {
                xmcd = true;
            } else if (comment.contains(u"Track frame offsets:")) {
                offsetsOpen = true;
            } else if (comment.startsWith(u"Disc length:")) {
                offsetsOpen = false;
                discLength = true;
                // mid(12) skips "Disc length:", so "Disc length: 2400 seconds" gives 2400.
                record.discLength = cddb::LeadingNumber(comment.mid(12));
            } else if (offsetsOpen) {
                uint32_t offset = 0;
                if (!comment.isEmpty() && FrameOffset(comment, offset))
                    record.trackFrameOffsets.append(offset);
            } else if (comment.startsWith(u"Revision:")) {
                record.revision = cddb::LeadingNumber(comment.mid(9));
            } else if (comment.startsWith(u"Submitted via:")) {
                // mid(14) skips "Submitted via:"; "xmcd 2.0 beta" gives name xmcd, version 2.0 and
                // comment beta, a missing third word gives an empty comment, and words after the
                // third are dropped.
                const QStringList words = comment.mid(14).split(u' ', Qt::SkipEmptyParts);
                if (words.size() < 2) {
                    SetAnswerError(QStringLiteral("CDDB server failed to return a record with a valid Submitted via: "
                                                  "line\n"));
                    return false;
                }
                record.clientName = words.at(0);
                record.clientVersion = words.at(1);
                record.clientComment = words.value(2);
                submittedVia = true;
            }
            continue;
        }
        // The key ends at the first "=", so a value may itself hold "=" signs; lines with no "="
        // are ignored.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        // Each piece is unescaped on its own; FormSubmitLine never splits an escape pair across
        // lines, so joining the pieces afterwards gives the same text.
        const QString value = Unescape(line.mid(equals + 1));
        if (key == u"DISCID") {
            // A DISCID value under eight characters leaves discId false, so the record fails its
            // check below.
            if (value.size() > 7) {
                record.discId = LeadingHex(value);
                discId = true;
            }
        } else if (key == u"DTITLE") {
            dtitle += value;
            discTitle = true;
        } else if (key == u"DGENRE") {
            record.genre += value;
        } else if (key == u"EXTD") {
            record.extendedData += value;
        } else if (key == u"PLAYORDER") {
            playOrder += value;
        } else if (key == u"DYEAR") {
            // The last DYEAR line wins, and an empty "DYEAR=" gives 0.
            record.year = cddb::LeadingNumber(value);
        } else if (const int track = TrackNumber(key, u"TTITLE"); track >= 0) {
            AppendToTrack(record.trackTitles, track, value);
        } else if (const int extended = TrackNumber(key, u"EXTT"); extended >= 0) {
            AppendToTrack(record.extendedTrackData, extended, value);
        }
    }

    // Checked in table order; only the first missing item's message is set as the answer error.
    const struct {
        bool present;
        const char* message;
    } checks[] = {
        {xmcd, "CDDB server failed to return a record with a XMCD comment line\n"},
        {!record.trackFrameOffsets.isEmpty(), "CDDB server failed to return a record with any Track frame offset lines\n"},
        {discLength, "CDDB server failed to return a record with a Disc length line\n"},
        {submittedVia, "CDDB server failed to return a record with a Submiteed via line\n"},
        {discId, "CDDB server failed to return a record with a DISCID line\n"},
        {discTitle, "CDDB server failed to return a record with a DTITLE line\n"},
        {record.trackTitles.size() == record.extendedTrackData.size(),
         "CDDB server failed to return a record with an equal amount of TTITLE lines to EXTT lines\n"},
    };
    for (const auto& check : checks) {
        if (!check.present) {
            SetAnswerError(QString::fromLatin1(check.message));
            return false;
        }
    }

    // Split at the first " / ": "A / B / C" gives artist "A" and title "B / C", and a title with
    // no separator goes to both fields.
    const qsizetype separator = dtitle.indexOf(QLatin1String(" / "));
    record.artist = separator < 0 ? dtitle : dtitle.left(separator);
    record.title = separator < 0 ? dtitle : dtitle.mid(separator + 3);
    // "3, 1,2" gives 3, 1, 2; entries that are not numbers, including the single empty entry of an
    // empty PLAYORDER, are skipped.
    const QStringList numbers = playOrder.split(u',');
    for (const QString& number : numbers) {
        bool ok = false;
        const int entry = number.trimmed().toInt(&ok);
        if (ok)
            record.playOrder.append(entry);
    }
    return true;
}

QString CCDDB::PrepareTextForSubmit(const QString& text)
{
    QString escaped = text;
    // Backslashes are doubled first; doing it later would double the backslashes just added for
    // line breaks and tabs. Unescape reverses all three.
    escaped.replace(u'\\', QLatin1String("\\\\"));
    escaped.replace(u'\n', QLatin1String("\\n"));
    escaped.replace(u'\t', QLatin1String("\\t"));
    return escaped;
}

QString CCDDB::FormSubmitLine(const QString& key, const QString& value)
{
    const QString escaped = PrepareTextForSubmit(value);
    // The floor of 2 lets a key too long for the line limit still write one whole escape or
    // surrogate pair per line, so every pass takes at least one unit and the loop ends.
    const qsizetype room = std::max<qsizetype>(kMaxSubmitLine - key.size() - 1, 2);
    QString lines;
    qsizetype start = 0;
    // do-while so an empty value still writes one "KEY=" line.
    do {
        // Escape pairs and surrogate pairs stay on one line.
        qsizetype end = start;
        while (end < escaped.size()) {
            const bool pair = escaped.at(end) == u'\\' || escaped.at(end).isHighSurrogate();
            // The min keeps a high surrogate at the very end from counting past the text.
            const qsizetype step = std::min<qsizetype>(pair ? 2 : 1, escaped.size() - end);
            if (end + step - start > room)
                break;
            end += step;
        }
        lines += key + u'=' + escaped.mid(start, end - start) + QLatin1String("\r\n");
        start = end;
    } while (start < escaped.size());
    return lines;
}

QString CCDDB::FormSubmitBody(const CCDDBRecord& record) const
{
    QString text = QStringLiteral("# xmcd\r\n#\r\n# Track frame offsets:\r\n");
    for (uint32_t offset : record.trackFrameOffsets)
        text += QStringLiteral("# %1\r\n").arg(offset);
    text += QStringLiteral("#\r\n# Disc length: %1 seconds\r\n#\r\n").arg(record.discLength);
    text += QStringLiteral("#\r\n# Revision: %1\r\n").arg(record.revision);
    text += QStringLiteral("# Submitted via: ") +
            PrepareTextForSubmit(record.clientName + u' ' + record.clientVersion + u' ' + record.clientComment) +
            QStringLiteral("\r\n#\r\n");
    // Eight lower-case hex digits with leading zeros, which LeadingHex reads back whole.
    text += QStringLiteral("DISCID=%1\r\n").arg(record.discId, 8, 16, QLatin1Char('0'));
    text += FormSubmitLine(QStringLiteral("DTITLE"),
                           record.artist.isEmpty() ? record.title : record.artist + QStringLiteral(" / ") + record.title);
    // Year and genre are written only above protocol level 4; a year of 0 is written empty, and
    // 987 becomes "0987".
    if (m_protocolLevel > 4) {
        text += record.year == 0 ? QStringLiteral("DYEAR=\r\n")
                                 : QStringLiteral("DYEAR=%1\r\n").arg(record.year, 4, 10, QLatin1Char('0'));
        text += FormSubmitLine(QStringLiteral("DGENRE"), record.genre);
    }
    for (qsizetype track = 0; track < record.trackTitles.size(); ++track)
        text += FormSubmitLine(QStringLiteral("TTITLE%1").arg(track), record.trackTitles.at(track));
    text += FormSubmitLine(QStringLiteral("EXTD"), record.extendedData);
    for (qsizetype track = 0; track < record.extendedTrackData.size(); ++track)
        text += FormSubmitLine(QStringLiteral("EXTT%1").arg(track), record.extendedTrackData.at(track));
    // The body ends with an empty PLAYORDER key and no line end.
    return text + QStringLiteral("PLAYORDER=");
}

QByteArray CCDDB::EncodeSubmitText(const QString& text) const
{
    // Protocol level 6 and up takes UTF-8; lower levels get Latin-1, where characters outside
    // Latin-1 do not survive.
    return m_protocolLevel >= 6 ? text.toUtf8() : text.toLatin1();
}
