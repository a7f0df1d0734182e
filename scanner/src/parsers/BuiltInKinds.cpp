/*
 * Adapts the icon, picture, MP3 and Excel readers to the parser interface's status-returning
 * calls. Image calls reject a negative index before it is cast to the readers' unsigned index, and
 * they hand thumbnail ownership to the caller's record. The Excel kind works through a reader that
 * all sessions share, and uses it only while the reader's owner is this kind's session. A kind
 * left behind by a later Excel open therefore fails every call instead of reading another
 * workbook.
 */
#include "BuiltInKinds.h"

#include "qzcatalog/XlsReader.h"

namespace {

// The size and kind of one image of an icon or picture reader, in the parser interface's form.
template <typename Reader>
int32_t ReadImageInfo(Reader& reader, int32_t index, QZ_IMAGE_INFO* info)
{
    // A negative index would become a huge unsigned index in the cast below, so it fails here with
    // QZ_E_INVALIDARG.
    if (index < 0)
        return QZ_E_INVALIDARG;
    ParserImageInfo found;
    const int32_t status = reader.GetImageInfo(uint32_t(index), &found);
    // The output record is written only on success, and reserved is zeroed so that no stale value
    // goes out.
    if (status == QZ_S_OK) {
        info->kind = found.kind;
        info->width = int32_t(found.width);
        info->height = int32_t(found.height);
        info->reserved = 0;
    }
    return status;
}

} // namespace

int32_t CIconKind::GetImageCount(int32_t* count)
{
    *count = int32_t(m_reader->GetImageCount());
    return QZ_S_OK;
}

int32_t CIconKind::GetImageInfo(int32_t index, QZ_IMAGE_INFO* info)
{
    return ReadImageInfo(*m_reader, index, info);
}

int32_t CIconKind::GetImageThumbnail(int32_t index, QZ_THUMBNAIL* thumbnail)
{
    if (index < 0)
        return QZ_E_INVALIDARG;
    std::unique_ptr<CIcon> icon;
    const int32_t status = m_reader->GetImageThumbnail(uint32_t(index), &icon);
    if (status != QZ_S_OK)
        return status;
    thumbnail->kind = QZ_IMAGE_ICON;
    // The icon's ownership moves into the thumbnail record, and neither the reader nor this kind
    // keeps it.
    thumbnail->icon = icon.release();
    return QZ_S_OK;
}

int32_t CPictureKind::GetImageCount(int32_t* count)
{
    *count = int32_t(m_reader->GetImageCount());
    return QZ_S_OK;
}

int32_t CPictureKind::GetImageInfo(int32_t index, QZ_IMAGE_INFO* info)
{
    return ReadImageInfo(*m_reader, index, info);
}

int32_t CPictureKind::GetImageThumbnail(int32_t index, QZ_THUMBNAIL* thumbnail)
{
    if (index < 0)
        return QZ_E_INVALIDARG;
    std::unique_ptr<CDib> dib;
    // The box is taken from the session's settings at each call.
    const QSize box(m_settings.thumbnailWidth, m_settings.thumbnailHeight);
    const int32_t status = m_reader->GetImageThumbnail(uint32_t(index), box, &dib);
    if (status != QZ_S_OK)
        return status;
    thumbnail->kind = QZ_IMAGE_PICTURE;
    thumbnail->dib = dib.release();
    return QZ_S_OK;
}

int32_t CMp3Kind::GetFileInfo(char16_t** alias)
{
    const QString text = m_info.GetAlias();
    // An empty alias counts as none. A null copy also gives QZ_E_FAIL rather than success with a
    // null alias.
    if (text.isEmpty())
        return QZ_E_FAIL;
    *alias = qz_strdup16(reinterpret_cast<const char16_t*>(text.utf16()));
    return *alias ? QZ_S_OK : QZ_E_FAIL;
}

CExcelKind::~CExcelKind()
{
    // Only the owning session closes the reader and clears the owner. A kind whose session has
    // lost the reader finds none here and does nothing.
    if (CXlsReader* reader = Reader()) {
        reader->CloseFile();
        m_excel.owner = nullptr;
    }
}

CXlsReader* CExcelKind::Reader() const
{
    return m_excel.owner == m_session ? m_excel.reader.get() : nullptr;
}

int32_t CExcelKind::GetTextCount(int32_t* count)
{
    const CXlsReader* reader = Reader();
    if (!reader)
        return QZ_E_FAIL;
    *count = reader->GetSheetCount();
    return QZ_S_OK;
}

int32_t CExcelKind::GetTextInfo(int32_t index, int32_t* length)
{
    const CXlsReader* reader = Reader();
    if (!reader || index < 0 || index >= reader->GetSheetCount())
        return QZ_E_FAIL;
    *length = int32_t(std::min<uint32_t>(reader->GetSheetTextLength(index), INT32_MAX));
    return QZ_S_OK;
}

int32_t CExcelKind::GetTextFirst(int32_t index, char16_t* buffer, int32_t room, int32_t* delivered)
{
    const CXlsReader* reader = Reader();
    if (!reader || index < 0 || index >= reader->GetSheetCount())
        return QZ_E_FAIL;
    uint32_t read = 0;
    // The dispatch rejects a negative room, so the unsigned cast is exact. delivered is set from
    // read even when the status is a failure.
    const int32_t status = reader->GetSheetText(index, buffer, uint32_t(room), read);
    *delivered = int32_t(read);
    return status;
}
