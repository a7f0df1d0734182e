// Catalogue items on the clipboard and in drags: the payload ("application/x-velkor-data-format": the 25-byte
// header, a u32 count, then per item a u32 size and its names-only identifier) and the path text beside it.
#include "ViewDataSource.h"

#include "qzshared/QzStatus.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

namespace {

// Writes value as four little-endian bytes, the order of every number in the payload whatever the
// machine's own order.
void AppendU32(QByteArray& block, uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    block.append(bytes, 4);
}

// Reads four little-endian bytes at bytes; the caller makes sure four are there.
uint32_t ReadU32(const char* bytes)
{
    return qFromLittleEndian<uint32_t>(bytes);
}

// Lays the header out field by field, 4 bytes for instance, 1 for one, then 4 each for window,
// origin, reserved1, cut and reserved2 (4 + 1 + 5 × 4 = 25), so struct padding never reaches the
// block.
QByteArray HeaderBytes(const SClipboardHeader& header)
{
    QByteArray bytes;
    AppendU32(bytes, header.instance);
    bytes.append(char(header.one));
    for (uint32_t value : {header.window, header.origin, header.reserved1, header.cut, header.reserved2})
        AppendU32(bytes, value);
    return bytes;
}

// The reverse of HeaderBytes at the offsets 0, 4, 5, 9, 13, 17 and 21; bytes must hold at least
// 25.
SClipboardHeader ReadHeader(const char* bytes)
{
    SClipboardHeader header;
    header.instance = ReadU32(bytes);
    header.one = uint8_t(bytes[4]);
    header.window = ReadU32(bytes + 5);
    header.origin = ReadU32(bytes + 9);
    header.reserved1 = ReadU32(bytes + 13);
    header.cut = ReadU32(bytes + 17);
    header.reserved2 = ReadU32(bytes + 21);
    return header;
}

// Names of the steps into catalogue folders, volumes and folders inside volumes must stay one level each.
bool NamesAreUsable(const CCatalogItemIDList& item)
{
    // Each element is checked in turn, and one whose name cannot be read turns the whole item
    // down.
    for (int i = 0; i < item.GetCount(); ++i) {
        QString name;
        uint8_t kind = 0;
        if (item.GetElementName(0, i, name, &kind) != 0)
            return false;
        // Only these kinds are steps through the tree; a file's name is not held to one level.
        const bool step = kind == QZ_KIND_CATALOGUE_FOLDER || IsVolumeKind(kind) || kind == QZ_KIND_VOLUME_FOLDER;
        if (step && !IsSingleLevelName(name))
            return false;
    }
    return true;
}

// The stored items of a payload, or nothing when any count, size, identifier or name is out of order.
std::optional<CCatalogItemList> ParseItems(const QByteArray& block, SClipboardHeader* header)
{
    // The smallest payload is the header and the count, 29 bytes, which is also a payload of no
    // items.
    constexpr qsizetype kFixed = QZ_CLIPBOARD_HEADER_SIZE + 4;
    if (block.size() < kFixed)
        return std::nullopt;
    const char* data = block.constData();
    if (header)
        *header = ReadHeader(data);
    // The count is checked against the bytes left before any item is read: a 40-byte block has 11
    // bytes after the count, 11 / 4 = 2, so a count of 3 or more is refused at once rather than
    // looped over.
    const uint32_t count = ReadU32(data + QZ_CLIPBOARD_HEADER_SIZE);
    qsizetype offset = kFixed;
    // Every item takes at least its size field.
    if (count > uint64_t(block.size() - offset) / 4)
        return std::nullopt;
    CCatalogItemList items;
    for (uint32_t i = 0; i < count; ++i) {
        if (block.size() - offset < 4)
            return std::nullopt;
        const uint32_t size = ReadU32(data + offset);
        offset += 4;
        // The size is compared as 64 bits, so a huge size cannot wrap; with 20 bytes left a size
        // of 24 ends the parse.
        if (size > uint64_t(block.size() - offset))
            return std::nullopt;
        const QByteArray bytes = block.mid(offset, size);
        offset += size;
        // A damaged identifier drops the whole payload, not only itself.
        if (!CCatalogItemIDList::Validate(bytes))
            return std::nullopt;
        CCatalogItemIDList item(bytes);
        if (!NamesAreUsable(item))
            return std::nullopt;
        items.push_back(std::move(item));
    }
    // Bytes left over after the last item make the payload damaged as well.
    if (offset != block.size())
        return std::nullopt;
    return items;
}

QString PathText(const CCatalogItemIDList& item)
{
    // Form 2 is the path text of the identifier, whereas the payload uses the names-only form 1.
    const QByteArray bytes = item.Serialize(2);
    // UTF-16 units with a NUL at the end.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2 - 1);
}

}  // namespace

// Each mode checks the pointers it needs first and fails when one of them is null.
int32_t CViewDataSource::ClipboardData(int mode, QByteArray* block, CCatalogItemList* items, SClipboardHeader* header)
{
    switch (mode) {
    case QZ_CLIPBOARD_BUILD_PAYLOAD: {
        if (!block || !items || !header)
            return QZ_E_FAIL;
        // Each item goes in as its byte length, then its names-only bytes: items of 10 and 6 bytes
        // give 25 + 4 + (4 + 10) + (4 + 6) = 53 bytes.
        QByteArray payload = HeaderBytes(*header);
        AppendU32(payload, uint32_t(items->size()));
        for (const CCatalogItemIDList& item : *items) {
            const QByteArray names = item.Serialize(1);
            AppendU32(payload, uint32_t(names.size()));
            payload += names;
        }
        *block = payload;
        return QZ_S_OK;
    }
    case QZ_CLIPBOARD_BUILD_TEXT: {
        if (!block || !items)
            return QZ_E_FAIL;
        QStringList lines;
        for (const CCatalogItemIDList& item : *items)
            lines.append(PathText(item));
        const QString text = lines.join(u'\n');
        *block = QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
        return QZ_S_OK;
    }
    case QZ_CLIPBOARD_PARSE: {
        if (!block || !items)
            return QZ_E_FAIL;
        SClipboardHeader read;
        std::optional<CCatalogItemList> parsed = ParseItems(*block, &read);
        // The header is handed back even when the items are refused, as long as the block has its
        // 25 bytes.
        if (header && block->size() >= QZ_CLIPBOARD_HEADER_SIZE)
            *header = read;
        // A damaged block empties items; a valid payload of zero items leaves whatever items held
        // before.
        if (!parsed) {
            items->clear();
        } else if (!parsed->empty()) {
            *items = std::move(*parsed);
        }
        return QZ_S_OK;
    }
    case QZ_CLIPBOARD_FORMAT:
        if (!block)
            return QZ_E_FAIL;
        *block = QByteArray(kCatalogueMimeType);
        return QZ_S_OK;
    default:
        return QZ_E_FAIL;
    }
}

// The three modes run on copies because ClipboardData takes non-const pointers; any failure gives
// null before an object is made.
QMimeData* CViewDataSource::MakeMimeData(const CCatalogItemList& items, const SClipboardHeader& header)
{
    CCatalogItemList list = items;
    SClipboardHeader head = header;
    QByteArray text;
    QByteArray payload;
    QByteArray format;
    if (ClipboardData(QZ_CLIPBOARD_BUILD_TEXT, &text, &list, nullptr) != QZ_S_OK ||
        ClipboardData(QZ_CLIPBOARD_BUILD_PAYLOAD, &payload, &list, &head) != QZ_S_OK ||
        ClipboardData(QZ_CLIPBOARD_FORMAT, &format, nullptr, nullptr) != QZ_S_OK)
        return nullptr;
    // The caller owns the new object until it gives it to the clipboard or a drag.
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(format), payload);
    // The text drops the NUL that mode 2 put at its end.
    data->setText(QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData()), text.size() / 2 - 1));
    return data;
}

int32_t CViewDataSource::CopyToClipboardOrDrag(const CCatalogItemList& items, const SClipboardHeader& header,
                                               uint32_t* effect, QObject* dragSource)
{
    QMimeData* data = MakeMimeData(items, header);
    if (!data)
        return QZ_E_FAIL;
    if (!effect) {
        QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
        return QZ_S_OK;
    }
    // The drag's parent is the dragging widget, or the application when none is given; exec does
    // not return until the drag ends.
    QDrag drag(dragSource ? dragSource : QGuiApplication::instance());
    drag.setMimeData(data);  // the drag owns it
    // Only copy and move are offered; a cancelled or refused drop comes back as IgnoreAction and
    // so as 0.
    const Qt::DropAction action = drag.exec(Qt::CopyAction | Qt::MoveAction);
    *effect = action == Qt::CopyAction ? QZ_DROP_COPY : action == Qt::MoveAction ? QZ_DROP_MOVE : QZ_DROP_NONE;
    return QZ_S_OK;
}

// The base rules: any items may be dragged, and over any target Ctrl held copies while no Ctrl
// moves; the items and target are not looked at.
int32_t CViewDataSource::GetDropEffect(int mode, uint32_t* effect, const CCatalogItemList&, const CCatalogItemIDList&)
{
    if (!effect)
        return QZ_E_FAIL;
    if (mode == QZ_DROP_MAY_DRAG) {
        *effect = QZ_DROP_COPY;
        return QZ_S_OK;
    }
    // Modes other than 5, 6 and 7 fail, leaving *effect as it came in.
    if (mode != QZ_DROP_ENTER && mode != QZ_DROP_OVER)
        return QZ_E_FAIL;
    *effect = (*effect & Qt::ControlModifier) ? QZ_DROP_COPY : QZ_DROP_MOVE;
    return QZ_S_OK;
}

// The base data source refuses nothing, for copies here and for renames below.
QString CViewDataSource::CopyRefusal(const CCatalogItemList&, const CCatalogItemIDList&)
{
    return {};
}

QString CViewDataSource::RenameRefusal(const CCatalogItemIDList&, const QString&)
{
    return {};
}
