/*
 * Holds one typed value behind an untyped pointer: ANSI or UTF-16 text, a QImage bitmap, a CIcon,
 * a CDib thumbnail or a raw byte block. m_type tells Clear which delete to use. Every setter calls
 * Clear first, so any earlier payload is freed even when the new value is then refused. SetData
 * copies the text it is given, while AttachData takes ownership of the pointer. GetData and
 * GetTextPtr lend the held pointer, which the object still frees; DetachData hands the pointer out
 * and forgets it.
 */
#include "qzarchive/VarData.h"

#include "qzshared/CodePage.h"
#include "qzshared/Dib.h"
#include "qzshared/Icon.h"
#include "qzshared/QzStatus.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

template <typename Char>
Char* CopyText(const Char* text)
{
    // Copies the text with its terminating zero into an array that Clear releases with delete[]
    // for the text types.
    const size_t length = std::char_traits<Char>::length(text);
    Char* copy = new Char[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(Char));
    return copy;
}

template <typename Char>
uint32_t TextBytes(const Char* text)
{
    // Counts bytes including the terminator: "abc" as char16_t gives (3 + 1) * 2 = 8.
    return static_cast<uint32_t>((std::char_traits<Char>::length(text) + 1) * sizeof(Char));
}

template <typename Char>
int32_t CopyOut(const Char* text, Char* buffer, int length)
{
    // A missing or empty buffer leaves no room even for the terminator.
    if (!buffer || length <= 0)
        return QZ_E_FAIL;
    // Cuts the text to length - 1 units and always terminates it, and a cut text still answers
    // QZ_S_OK. With length 4, "hello" becomes "hel".
    const size_t count = std::min(std::char_traits<Char>::length(text), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text, count * sizeof(Char));
    buffer[count] = Char(0);
    return QZ_S_OK;
}

}  // namespace

CVarData::~CVarData()
{
    Clear();
}

int32_t CVarData::SetTypeAndSize(uint8_t type, uint32_t size)
{
    Clear();
    // Clear runs before the type check, so a refused type still leaves the object empty.
    if (!IsTypeValid(type))
        return QZ_E_FAIL;
    m_type = type;
    m_size = size;
    // The header-only flag makes Clear delete nothing for this value, because only a type and size
    // are recorded.
    m_headerOnly = true;
    return QZ_S_OK;
}

void CVarData::Clear()
{
    // For each owned type the cast must match what the setter stored, which is why every setter
    // records the type together with the pointer.
    if (!m_headerOnly && m_data) {
        switch (m_type) {
        case QZ_VAR_ICON:
            delete static_cast<CIcon*>(m_data);
            break;
        case QZ_VAR_BITMAP:
        case QZ_VAR_BITMAP2:
            delete static_cast<QImage*>(m_data);
            break;
        case QZ_VAR_THUMBNAIL:
        case QZ_VAR_THUMBNAIL2:
            delete static_cast<CDib*>(m_data);
            break;
        case QZ_VAR_ANSI_TEXT:
            delete[] static_cast<char*>(m_data);
            break;
        case QZ_VAR_TEXT:
            delete[] static_cast<char16_t*>(m_data);
            break;
        case QZ_VAR_BLOCK:
            delete[] static_cast<uint8_t*>(m_data);
            break;
        default:
            break;
        }
    }
    // The fields are reset after the delete, so a second Clear, such as the one in the destructor,
    // finds nothing to free.
    m_data = nullptr;
    m_type = QZ_VAR_EMPTY;
    m_size = 0;
    m_headerOnly = false;
}

void CVarData::TakeOver(uint8_t type, void* data, uint32_t size)
{
    // Overwrites the fields without freeing anything, so callers run Clear first.
    m_type = type;
    m_data = data;
    m_size = size;
    m_headerOnly = false;
}

void CVarData::Release(uint8_t emptyType)
{
    // Forgets the pointer without deleting it, because ownership has passed to whoever received
    // it.
    m_data = nullptr;
    m_size = 0;
    m_headerOnly = false;
    m_type = emptyType;
}

bool CVarData::HoldsText() const
{
    return Holds(QZ_VAR_ANSI_TEXT) || Holds(QZ_VAR_TEXT);
}

bool CVarData::HoldsBitmap() const
{
    return Holds(QZ_VAR_BITMAP) || Holds(QZ_VAR_BITMAP2);
}

bool CVarData::HoldsThumbnail() const
{
    return Holds(QZ_VAR_THUMBNAIL) || Holds(QZ_VAR_THUMBNAIL2);
}

int32_t CVarData::SetData(const char* text)
{
    Clear();
    if (!text)
        return QZ_E_FAIL;
    TakeOver(QZ_VAR_ANSI_TEXT, CopyText(text), TextBytes(text));
    return QZ_S_OK;
}

int32_t CVarData::SetData(const char16_t* text)
{
    Clear();
    if (!text)
        return QZ_E_FAIL;
    TakeOver(QZ_VAR_TEXT, CopyText(text), TextBytes(text));
    return QZ_S_OK;
}

int32_t CVarData::AttachData(char* text)
{
    // The pointer itself is kept and later deleted by Clear. If the argument is refused, the
    // caller keeps ownership, but the earlier payload has already been cleared.
    Clear();
    if (!text)
        return QZ_E_FAIL;
    TakeOver(QZ_VAR_ANSI_TEXT, text, TextBytes(text));
    return QZ_S_OK;
}

int32_t CVarData::AttachData(char16_t* text)
{
    Clear();
    if (!text)
        return QZ_E_FAIL;
    TakeOver(QZ_VAR_TEXT, text, TextBytes(text));
    return QZ_S_OK;
}

int32_t CVarData::AttachData(uint8_t type, QImage* bitmap)
{
    Clear();
    if (!bitmap || (type != QZ_VAR_BITMAP && type != QZ_VAR_BITMAP2))
        return QZ_E_FAIL;
    // Bitmaps are stored with size 0.
    TakeOver(type, bitmap, 0);
    return QZ_S_OK;
}

int32_t CVarData::AttachData(CIcon* icon)
{
    Clear();
    if (!icon)
        return QZ_E_FAIL;
    // Icons and thumbnails take their size from the object's own GetSize.
    TakeOver(QZ_VAR_ICON, icon, icon->GetSize());
    return QZ_S_OK;
}

int32_t CVarData::AttachData(uint8_t type, CDib* thumbnail)
{
    Clear();
    if (!thumbnail || (type != QZ_VAR_THUMBNAIL && type != QZ_VAR_THUMBNAIL2))
        return QZ_E_FAIL;
    TakeOver(type, thumbnail, thumbnail->GetSize());
    return QZ_S_OK;
}

int32_t CVarData::AttachData(uint8_t type, uint8_t* block, uint32_t size)
{
    Clear();
    if (!block || type != QZ_VAR_BLOCK)
        return QZ_E_FAIL;
    TakeOver(type, block, size);
    return QZ_S_OK;
}

int32_t CVarData::GetData(char* buffer, int length) const
{
    // Only the stored width is served: UTF-16 text is not converted to char here.
    if (!Holds(QZ_VAR_ANSI_TEXT))
        return QZ_E_FAIL;
    return CopyOut(static_cast<const char*>(m_data), buffer, length);
}

int32_t CVarData::GetData(char16_t* buffer, int length) const
{
    if (!Holds(QZ_VAR_TEXT))
        return QZ_E_FAIL;
    return CopyOut(static_cast<const char16_t*>(m_data), buffer, length);
}

int32_t CVarData::GetData(QString& text) const
{
    if (Holds(QZ_VAR_ANSI_TEXT)) {
        const auto* ansi = static_cast<const char*>(m_data);
        // ANSI text is decoded as Windows-1252, while UTF-16 text is read up to its terminator.
        text = DecodeWindows1252(ansi, std::strlen(ansi));
        return QZ_S_OK;
    }
    if (Holds(QZ_VAR_TEXT)) {
        text = QString::fromUtf16(static_cast<const char16_t*>(m_data));
        return QZ_S_OK;
    }
    return QZ_E_FAIL;
}

int32_t CVarData::GetTextPtr(const char** text) const
{
    // Lends the stored pointer, which this object still owns until the next Clear or setter.
    if (!text || !Holds(QZ_VAR_ANSI_TEXT))
        return QZ_E_FAIL;
    *text = static_cast<const char*>(m_data);
    return QZ_S_OK;
}

int32_t CVarData::GetTextPtr(const char16_t** text) const
{
    if (!text || !Holds(QZ_VAR_TEXT))
        return QZ_E_FAIL;
    *text = static_cast<const char16_t*>(m_data);
    return QZ_S_OK;
}

int32_t CVarData::GetData(QImage** bitmap) const
{
    if (!bitmap || !HoldsBitmap())
        return QZ_E_FAIL;
    *bitmap = static_cast<QImage*>(m_data);
    return QZ_S_OK;
}

int32_t CVarData::GetData(CIcon** icon) const
{
    if (!icon || !Holds(QZ_VAR_ICON))
        return QZ_E_FAIL;
    *icon = static_cast<CIcon*>(m_data);
    return QZ_S_OK;
}

int32_t CVarData::GetData(CDib** thumbnail) const
{
    if (!thumbnail || !HoldsThumbnail())
        return QZ_E_FAIL;
    *thumbnail = static_cast<CDib*>(m_data);
    return QZ_S_OK;
}

int32_t CVarData::GetData(uint8_t** block) const
{
    if (!block || !Holds(QZ_VAR_BLOCK))
        return QZ_E_FAIL;
    *block = static_cast<uint8_t*>(m_data);
    return QZ_S_OK;
}

int32_t CVarData::DetachData(char** text)
{
    // The caller becomes the owner, and Release stops Clear and the destructor from freeing the
    // pointer.
    if (!text || !Holds(QZ_VAR_ANSI_TEXT))
        return QZ_E_FAIL;
    *text = static_cast<char*>(m_data);
    Release(QZ_VAR_EMPTY);
    return QZ_S_OK;
}

int32_t CVarData::DetachData(char16_t** text)
{
    if (!text || !Holds(QZ_VAR_TEXT))
        return QZ_E_FAIL;
    *text = static_cast<char16_t*>(m_data);
    Release(QZ_VAR_EMPTY);
    return QZ_S_OK;
}

int32_t CVarData::DetachData(QImage** bitmap)
{
    if (!bitmap || !HoldsBitmap())
        return QZ_E_FAIL;
    *bitmap = static_cast<QImage*>(m_data);
    Release(QZ_VAR_EMPTY);
    return QZ_S_OK;
}

int32_t CVarData::DetachData(CIcon** icon)
{
    if (!icon || !Holds(QZ_VAR_ICON))
        return QZ_E_FAIL;
    *icon = static_cast<CIcon*>(m_data);
    Release(QZ_VAR_EMPTY);
    return QZ_S_OK;
}

int32_t CVarData::DetachData(CDib** thumbnail)
{
    if (!thumbnail || !HoldsThumbnail())
        return QZ_E_FAIL;
    *thumbnail = static_cast<CDib*>(m_data);
    // Thumbnails and blocks leave QZ_VAR_DETACHED behind, while text, bitmaps and icons leave the
    // object empty.
    Release(QZ_VAR_DETACHED);
    return QZ_S_OK;
}

int32_t CVarData::DetachData(uint8_t** block)
{
    if (!block || !Holds(QZ_VAR_BLOCK))
        return QZ_E_FAIL;
    *block = static_cast<uint8_t*>(m_data);
    Release(QZ_VAR_DETACHED);
    return QZ_S_OK;
}

int32_t CVarData::DetachData(CVarData* target)
{
    if (!target || target == this)
        return QZ_E_FAIL;
    // A payload the target held would otherwise be lost.
    target->Clear();
    // The type and header flag are set on the target before the checks below.
    target->m_type = m_type;
    target->m_headerOnly = m_headerOnly;
    // When nothing is held, nothing moves and the answer is 1 rather than QZ_S_OK.
    if (m_type == QZ_VAR_EMPTY || m_type == QZ_VAR_DETACHED)
        return 1;
    // A header-only value passes on only its type and flag, and this object keeps its own fields.
    if (m_headerOnly)
        return QZ_S_OK;
    if (m_type == QZ_VAR_RESERVED8 || m_type == QZ_VAR_RESERVED9)
        return QZ_E_FAIL;
    // The pointer moves without a copy, and this object then forgets it, so only the target frees
    // it.
    target->m_data = m_data;
    target->m_size = m_size;
    const bool leavesDetachedMark = HoldsThumbnail() || Holds(QZ_VAR_BLOCK);
    Release(leavesDetachedMark ? QZ_VAR_DETACHED : QZ_VAR_EMPTY);
    return QZ_S_OK;
}
