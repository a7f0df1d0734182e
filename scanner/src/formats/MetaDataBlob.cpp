/*
 * Packs EXIF records and summary properties into a length-prefixed blob, and walks such blobs back
 * into label and value text. A blob starts with a 16-bit little-endian section count. Each section
 * then has a one-byte type, a 16-bit payload length and the payload. Readers call
 * GetSectionHeadPosition once, then GetNextSection until it returns nonzero, and for each section
 * GetSubSectionHeadPosition then GetNextSubSection until it returns nonzero. The CMetaDataBlock
 * cursor carries the position, remaining bytes, current section length and a counter between
 * calls. GetMetaDataText drives this walk and joins the nonempty values.
 */
#include "qzcatalog/MetaDataBlob.h"

#include "qzshared/FileTime.h"

#include <QDateTime>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Each section head is one type byte followed by a 16-bit little-endian payload length.
constexpr uint32_t kSectionHeadBytes = 3;
// One day in 100-nanosecond ticks: 86,400 seconds times ten million.
constexpr uint64_t kTicksPerDay = 864000000000ull;

// A number of a stored record as an int; values outside its range are held at its ends.
int ClampToInt(double number)
{
    // NaN cannot be ordered for std::clamp, so it maps to 0 before clamping.
    if (std::isnan(number))
        return 0;
    return int(std::clamp(number, -2147483648.0, 2147483647.0));
}

// Reads a fixed UTF-16 field of units code units and stops at the first zero unit; a field with no
// zero yields all units. The 40-unit copy matches the widest field GetExifItem passes.
QString FieldText(const char16_t* field, size_t units)
{
    char16_t copy[40];
    std::memcpy(copy, field, units * 2);
    size_t length = 0;
    while (length < units && copy[length] != 0)
        ++length;
    return QString::fromUtf16(copy, qsizetype(length));
}

// Returns the name paired with the first matching key, else otherwise. The default otherwise gives
// an empty string, which GetNextSubSection treats as no value and skips.
QString Pick(int value, std::initializer_list<std::pair<int, const char*>> names, const char* otherwise = "")
{
    for (const auto& [key, name] : names)
        if (key == value)
            return QString::fromLatin1(name);
    return QString::fromLatin1(otherwise);
}

// Maps a JPEG start-of-frame marker code to its coding process name; any code not listed gives
// "Unknown".
QString EncodingName(int process)
{
    return Pick(process,
                {{0xC0, "Baseline"}, {0xC1, "Extended sequential"}, {0xC2, "Progressive"}, {0xC3, "Lossless"},
                 {0xC5, "Differential sequential"}, {0xC6, "Differential progressive"},
                 {0xC7, "Differential lossless"}, {0xC9, "Extended sequential, arithmetic coding"},
                 {0xCA, "Progressive, arithmetic coding"}, {0xCB, "Lossless, arithmetic coding"},
                 {0xCD, "Differential sequential, arithmetic coding"},
                 {0xCE, "Differential progressive, arithmetic coding"},
                 {0xCF, "Differential lossless, arithmetic coding"}},
                "Unknown");
}

// The locale's short date and a time with seconds.
QString DateTimeText(const QDate& date, const QTime& time, bool withDate)
{
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Example: a short format "HH:mm" becomes "HH:mm:ss"; a format that already shows seconds is
    // kept as is.
    if (!timeFormat.contains(u's'))
        timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    const QString timeText = locale.toString(time, timeFormat);
    // withDate is false for durations under one day, so only the time is returned.
    return withDate ? locale.toString(date, QLocale::ShortFormat) + u' ' + timeText : timeText;
}

// A stored time in local time; empty when it is 0 or names no time.
QString FileTimeText(uint64_t fileTime)
{
    if (fileTime == 0)
        return QString();
    // A time that cannot be converted to a valid local date and time gives an empty value.
    const QDateTime local = FileTimeToDateTime(fileTime).toLocalTime();
    return local.isValid() ? DateTimeText(local.date(), local.time(), true) : QString();
}

// A duration as the date and time that many days after 1899-12-30; under one day only the time of day.
QString DurationText(uint64_t ticks)
{
    // Example: 36,000,000,000 ticks (one hour) gives 0 days and 3,600,000 ms, so only 01:00:00 in
    // the locale's form is returned. One and a half days gives 1899-12-31 12:00:00.
    const uint64_t days = ticks / kTicksPerDay;
    // Durations above 3,000,000 days give an empty value, which the item walk then skips.
    if (days > 3000000)
        return QString();
    // The remainder is under one day, so dividing by 10,000 gives at most 86,399,999 ms, which
    // fits an int.
    const QTime time = QTime::fromMSecsSinceStartOfDay(int((ticks % kTicksPerDay) / 10000));
    return DateTimeText(QDate(1899, 12, 30).addDays(qint64(days)), time, days > 0);
}

// One known summary property: its id byte in the blob, its display label, and how its value is
// stored and shown.
struct PropertyForm {
    uint8_t id;
    const char* label;
    enum Kind { Text, Time, Duration, Number } kind;
};

// Packing and reading both look properties up here. An id missing from this table is dropped when
// packing, and ends the General section walk when reading.
constexpr PropertyForm kPropertyForms[] = {
    {2, "Title", PropertyForm::Text},
    {3, "Subject", PropertyForm::Text},
    {4, "Author", PropertyForm::Text},
    {5, "Keywords", PropertyForm::Text},
    {6, "Comments", PropertyForm::Text},
    {7, "Template", PropertyForm::Text},
    {8, "Last saved by", PropertyForm::Text},
    {9, "Revision number", PropertyForm::Text},
    {10, "Total editing time", PropertyForm::Duration},
    {11, "Last printed", PropertyForm::Time},
    {12, "Create time/date", PropertyForm::Time},
    {13, "Last saved time/date", PropertyForm::Time},
    {14, "Number of pages", PropertyForm::Number},
    {15, "Number of words", PropertyForm::Number},
    {16, "Number of characters", PropertyForm::Number},
    {18, "Name of creating application", PropertyForm::Text},
    {19, "Security", PropertyForm::Number},
};

const PropertyForm* FindPropertyForm(uint8_t id)
{
    for (const PropertyForm& form : kPropertyForms)
        if (form.id == id)
            return &form;
    return nullptr;
}

// Gives the bytes a value takes after its id byte: Text takes a 16-bit unit count plus two bytes
// per unit, Number takes 4, and Time and Duration take 8. With textLength 0 it gives the fixed
// minimum used in fit checks.
uint32_t ValueBytes(const PropertyForm& form, qsizetype textLength)
{
    switch (form.kind) {
    case PropertyForm::Text: return 2 + 2 * uint32_t(textLength);
    case PropertyForm::Number: return 4;
    default: return 8;
    }
}

}  // namespace

uint8_t* CMetaData::NewBlob(uint8_t sectionType, uint32_t payloadBytes, QZ_METADATA_INFO& out)
{
    out.size = 2 + kSectionHeadBytes + payloadBytes;
    out.blob = new uint8_t[out.size]();
    qToLittleEndian<uint16_t>(1, out.blob);
    out.blob[2] = sectionType;
    qToLittleEndian<uint16_t>(uint16_t(payloadBytes), out.blob + 3);
    return out.blob + 5;
}

bool CMetaData::PackProperties(const std::vector<SSummaryProperty>& properties, QZ_METADATA_INFO& out)
{
    // Keep the payload within the 16-bit section length: cut texts to fit and leave out what cannot fit.
    constexpr uint32_t kMaxPayload = 0xFFFF;
    // Each kept property, paired with the number of text units it will store.
    std::vector<std::pair<const SSummaryProperty*, qsizetype>> taken;
    uint32_t payload = 0;
    for (const SSummaryProperty& property : properties) {
        const PropertyForm* form = FindPropertyForm(property.id);
        if (!form)
            continue;
        // Texts start at most 0xFFFF units long so the unit count fits its 16-bit field.
        qsizetype length = form->kind == PropertyForm::Text ? std::min<qsizetype>(property.text.size(), 0xFFFF) : 0;
        // A property whose id byte and smallest value no longer fit is skipped, but a later,
        // smaller one may still fit.
        if (payload + 1 + ValueBytes(*form, 0) > kMaxPayload)
            continue;
        if (form->kind == PropertyForm::Text)
            length = std::min<qsizetype>(length, (kMaxPayload - payload - 3) / 2);
        taken.emplace_back(&property, length);
        payload += 1 + ValueBytes(*form, length);
    }
    // The second pass writes in the same order and with the same lengths as the first, so it fills
    // exactly payload bytes.
    uint8_t* at = NewBlob(kSectionGeneral, payload, out);
    for (const auto& [property, length] : taken) {
        *at++ = property->id;
        switch (FindPropertyForm(property->id)->kind) {
        case PropertyForm::Text:
            qToLittleEndian<uint16_t>(uint16_t(length), at);
            for (qsizetype i = 0; i < length; ++i)
                qToLittleEndian<uint16_t>(property->text[i].unicode(), at + 2 + 2 * i);
            at += 2 + 2 * length;
            break;
        case PropertyForm::Number:
            qToLittleEndian<int32_t>(property->number, at);
            at += 4;
            break;
        // Time and Duration both store the 64-bit time field.
        default:
            qToLittleEndian<uint64_t>(property->time, at);
            at += 8;
        }
    }
    return true;
}

// Points the cursor just past the 16-bit section count. A null blob or one shorter than 2 bytes
// leaves the block value-initialized. Always returns 0.
int32_t CMetaData::GetSectionHeadPosition(const void* blob, uint32_t bytes, CMetaDataBlock& block)
{
    const auto* data = static_cast<const uint8_t*>(blob);
    block = CMetaDataBlock{};
    if (data && bytes >= 2) {
        block.counter = qFromLittleEndian<uint16_t>(data);
        block.position = data + 2;
        block.bytesLeft = bytes - 2;
    }
    return 0;
}

// Returns 0 with the cursor on the next section's payload, or 1 when the count is used up or the
// blob ends. Every return of 1 leaves the counter at 0, so later calls also return 1.
int32_t CMetaData::GetNextSection(CMetaDataBlock& block, QString& name, QUuid& guid, uint16_t& type)
{
    if (block.counter == 0)
        return 1;
    // Pass the previous section's payload, then read the next section's head; a section that does not lie
    // within the blob ends the walk.
    block.position += block.length;
    block.bytesLeft -= block.length;
    block.length = 0;
    if (block.bytesLeft < kSectionHeadBytes) {
        block.counter = 0;
        return 1;
    }
    const uint8_t sectionType = block.position[0];
    const uint16_t length = qFromLittleEndian<uint16_t>(block.position + 1);
    // The subtraction cannot wrap, since at least 3 bytes remain. A length running past the blob
    // ends the walk.
    if (length > block.bytesLeft - kSectionHeadBytes) {
        block.counter = 0;
        return 1;
    }
    block.position += kSectionHeadBytes;
    block.bytesLeft -= kSectionHeadBytes;
    block.sectionType = sectionType;
    block.length = length;
    --block.counter;
    // Other section types still return 0 but leave name, guid and type as the caller had them, and
    // GetNextSubSection yields no items for them.
    if (sectionType == kSectionExif || sectionType == kSectionGeneral) {
        name = sectionType == kSectionExif ? QStringLiteral("Exif") : QStringLiteral("General");
        guid = QUuid();
        type = sectionType;
    }
    return 0;
}

// Starts an item walk over one section's payload. The counter becomes the Exif item index, or the
// last property id for General.
int32_t CMetaData::GetSubSectionHeadPosition(const CMetaDataBlock& section, CMetaDataBlock& item)
{
    item = section;
    item.counter = 0;
    return 0;
}

// Returns 0 with the next item that has a nonempty value, skipping empty ones, or 1 when the
// section is done or malformed. Exif items are indexed views of one record, so position stays
// fixed; General items are consumed, so position advances and length shrinks.
int32_t CMetaData::GetNextSubSection(CMetaDataBlock& item, QString& label, QString& value, uint16_t& id)
{
    for (;;) {
        QString itemLabel;
        QString itemValue;
        if (item.sectionType == kSectionExif) {
            if (item.length < sizeof(QZ_SHARED_EXIF))
                return 1;
            // The comment unit count sits in the record's last two bytes. The record plus that
            // many UTF-16 units must lie within the payload before any item is read, and
            // GetExifItem's comment case relies on this.
            const uint16_t commentLength = qFromLittleEndian<uint16_t>(item.position + sizeof(QZ_SHARED_EXIF) - 2);
            if (item.length < sizeof(QZ_SHARED_EXIF) + 2u * commentLength)
                return 1;
            const auto* record = reinterpret_cast<const QZ_SHARED_EXIF*>(item.position);
            // Fails once the index passes kLastExifItem, which ends the walk.
            if (!GetExifItem(record, item.counter, itemLabel, itemValue))
                return 1;
            id = item.counter++;
        } else if (item.sectionType == kSectionGeneral) {
            if (item.length == 0)
                return 1;
            const uint8_t propertyId = *item.position;
            const uint8_t* position = item.position + 1;
            uint32_t left = item.length - 1u;
            // Works on copies so the cursor moves only after a property parses.
            if (!GetPropertyItem(position, left, propertyId, itemLabel, itemValue)) {
                // A zero length makes the next call return 1 at once.
                item.length = 0;
                return 1;
            }
            item.position = position;
            // Subtracts the bytes just consumed, id byte included, from the bytes left in the
            // blob.
            item.bytesLeft -= item.length - uint16_t(left);
            item.length = uint16_t(left);
            item.counter = propertyId;
            id = propertyId;
        } else {
            return 1;
        }
        if (!itemValue.isEmpty()) {
            label = itemLabel.left(kMaxItemText);
            value = itemValue.left(kMaxItemText);
            return 0;
        }
    }
}

// Joins every nonempty item value of every section with single spaces and drops the labels. An
// empty or unreadable blob gives empty text. Always returns 0.
int32_t CMetaData::GetMetaDataText(const void* blob, uint32_t bytes, QString& text)
{
    text.clear();
    CMetaDataBlock section;
    GetSectionHeadPosition(blob, bytes, section);
    QString name;
    QUuid guid;
    uint16_t type = 0;
    while (GetNextSection(section, name, guid, type) == 0) {
        CMetaDataBlock item;
        GetSubSectionHeadPosition(section, item);
        QString label;
        QString value;
        uint16_t id = 0;
        while (GetNextSubSection(item, label, value, id) == 0) {
            if (!text.isEmpty())
                text += u' ';
            text += value;
        }
    }
    return 0;
}

// Sets label and value for Exif item index item from one record, and returns false only for an
// index outside 0..kLastExifItem. Values meaning not set (zero, orientation 1 or less, codes not
// listed) give an empty value, so the walk skips them.
bool CMetaData::GetExifItem(const QZ_SHARED_EXIF* record, int item, QString& label, QString& value)
{
    // Indexed by item number, in the same order as the switch cases.
    static const char* const kLabels[kLastExifItem + 1] = {
        "Version", "Camera producer", "Model", "Date and time", "Width x Height", "Orientation", "IsColor",
        "Encoding", "Flash used", "Focal length", "Focal length 35 mm", "Exposure time", "Aperture number",
        "Distance", "CCD width", "Exposure bias", "White balance", "Metering mode", "Exposure program",
        "ISO equivalent", "Compression level", "X resolution", "Y resolution", "Brightness", "Comment"};
    if (item < 0 || item > kLastExifItem)
        return false;
    // The blob holds the record at any address: work on an aligned copy.
    QZ_SHARED_EXIF exif;
    std::memcpy(&exif, record, sizeof exif);
    label = QString::fromLatin1(kLabels[item]);
    auto nonZero = [](double number, const char* format) {
        return number == 0 ? QString() : QString::asprintf(format, number);
    };
    // Example: an xResolution of 300 with a resolutionUnit of 1 gives "300.0"; a zero unit or zero
    // dots gives an empty value.
    auto resolution = [&exif](double dots) {
        return exif.resolutionUnit == 0 || dots == 0 ? QString()
                                                     : QString::asprintf("%5.1f", dots / exif.resolutionUnit);
    };
    switch (item) {
    case 0: value = FieldText(exif.version, 5); break;
    case 1: value = FieldText(exif.cameraMake, 32); break;
    case 2: value = FieldText(exif.cameraModel, 40); break;
    case 3: value = FieldText(exif.dateTime, 20); break;
    case 4: value = QString::asprintf("%d x %d", int(exif.width), int(exif.height)); break;
    case 5: value = exif.orientation <= 1 ? QString() : QString::number(exif.orientation); break;
    case 6: value = exif.isColor ? QStringLiteral("Color") : QStringLiteral("Black & White"); break;
    case 7: value = EncodingName(exif.process); break;
    case 8: value = exif.flashUsed ? QStringLiteral("Yes") : QStringLiteral("No"); break;
    case 9: value = QString::asprintf("%4.1f mm", exif.focalLength); break;
    case 10:
        // Gives the 35 mm equivalent, rounded: a 6.0 mm focal length on a 7.2 mm CCD gives 6 / 7.2
        // × 36 + 0.5 = 30.5, so "30 mm".
        value = exif.ccdWidth == 0
                    ? QString()
                    : QString::asprintf("%d mm", ClampToInt(exif.focalLength / exif.ccdWidth * 36 + 0.5));
        break;
    case 11:
        // Short exposures show as a fraction: 0.004 s gives 1 / 0.004 + 0.5 = 250.5, truncated to
        // "(1/250)". A 1.0 s exposure gives " 1.000 s".
        if (exif.exposureTime != 0)
            value = exif.exposureTime <= 0.5 ? QString::asprintf("(1/%d)", ClampToInt(1 / exif.exposureTime + 0.5))
                                             : QString::asprintf("%6.3f s", exif.exposureTime);
        break;
    case 12: value = nonZero(exif.apertureFNumber, "f/%3.1f"); break;
    // A negative distance is shown as infinite.
    case 13: value = exif.distance < 0 ? QStringLiteral("Infinite") : nonZero(exif.distance, "%4.2f m"); break;
    case 14: value = nonZero(exif.ccdWidth, "%4.2f mm"); break;
    case 15: value = nonZero(exif.exposureBias, "%4.2f"); break;
    case 16: value = Pick(exif.whiteBalance, {{1, "sunny"}, {2, "fluorescent"}, {3, "incandescent"}}); break;
    case 17: value = Pick(exif.meteringMode, {{2, "center weight"}, {3, "spot"}, {5, "matrix"}}); break;
    case 18:
        value = Pick(exif.exposureProgram, {{2, "program (auto)"},
                                            {3, "aperture priority (semi-auto)"},
                                            {4, "shutter priority (semi-auto)"}});
        break;
    case 19: value = exif.isoEquivalent == 0 ? QString() : QString::asprintf("%2d", int(exif.isoEquivalent)); break;
    case 20: value = Pick(exif.compressionLevel, {{1, "basic"}, {2, "normal"}, {4, "fine"}}); break;
    case 21: value = resolution(exif.xResolution); break;
    case 22: value = resolution(exif.yResolution); break;
    case 23: value = nonZero(exif.brightness, "%6.3f"); break;
    case 24: {
        // The comment units follow the record. GetNextSubSection has checked that they lie within
        // the payload.
        const auto* comment = reinterpret_cast<const uint8_t*>(record) + sizeof(QZ_SHARED_EXIF);
        value.resize(exif.commentLength);
        for (uint16_t i = 0; i < exif.commentLength; ++i)
            value[i] = QChar(qFromLittleEndian<uint16_t>(comment + 2 * i));
        break;
    }
    }
    return true;
}

// Reads one value for id at position. On success it sets label and moves position and bytesLeft
// past the value. It returns false for an unknown id or a value running past bytesLeft, and leaves
// both unchanged.
bool CMetaData::GetPropertyItem(const uint8_t*& position, uint32_t& bytesLeft, uint8_t id, QString& label,
                                QString& value)
{
    const PropertyForm* form = FindPropertyForm(id);
    if (!form)
        return false;
    // The minimum size is checked first so the 16-bit count or the fixed value can be read.
    uint32_t bytes = ValueBytes(*form, 0);
    if (bytesLeft < bytes)
        return false;
    switch (form->kind) {
    case PropertyForm::Text: {
        const uint16_t length = qFromLittleEndian<uint16_t>(position);
        // Example: a count of 3 needs 2 + 6 = 8 bytes.
        bytes += 2u * length;
        if (bytesLeft < bytes)
            return false;
        value.resize(length);
        for (uint16_t i = 0; i < length; ++i)
            value[i] = QChar(qFromLittleEndian<uint16_t>(position + 2 + 2 * i));
        break;
    }
    case PropertyForm::Number:
        value = QString::asprintf("%d", qFromLittleEndian<int32_t>(position));
        break;
    case PropertyForm::Duration:
        value = DurationText(qFromLittleEndian<uint64_t>(position));
        break;
    case PropertyForm::Time:
        value = FileTimeText(qFromLittleEndian<uint64_t>(position));
        break;
    }
    label = QString::fromLatin1(form->label);
    position += bytes;
    bytesLeft -= bytes;
    return true;
}
