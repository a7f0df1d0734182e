/*
 * Keeps one decoded bitmap together with its original width, height, colour depth and rotation,
 * and serialises both into a buffer it owns: the four info fields, then the DIB header, palette
 * and rows. Create decodes outside BMP or DIB data, GetBufferPtr allocates and fills the buffer,
 * and CreateFromBuffer reads such a buffer back once AllocateBuffer has sized it and the caller
 * has filled it. Each allocation replaces the previous buffer.
 */
#include "qzshared/Dib.h"

#include "DibFormat.h"

#include "qzshared/ByteOrder.h"

#include <QRect>
#include <QSaveFile>

#include <new>

CDib::CDib() = default;

CDib::~CDib() = default;

bool CDib::Create(const void* data, uint32_t length, const qzDibInfo* info)
{
    m_image.reset();
    // The info is kept even when decoding fails, while the image stays empty.
    return Keep(qz_dib::DibImage::Decode(static_cast<const uint8_t*>(data), length),
                info != nullptr ? *info : qzDibInfo{});
}

uint32_t CDib::GetSize() const
{
    // The size covers the info fields plus the DIB's header, palette and rows; 0 without an image.
    return m_image ? static_cast<uint32_t>(kInfoSize + m_image->ByteSize()) : 0;
}

bool CDib::GetBufferPtr(uint8_t** data, uint32_t* size)
{
    if (!m_image || data == nullptr || size == nullptr)
        return false;
    uint8_t* buffer = nullptr;
    if (!AllocateBuffer(GetSize(), &buffer) || !SaveToBuffer())
        return false;
    *data = buffer;
    *size = m_bufferSize;
    return true;
}

bool CDib::AllocateBuffer(uint32_t size, uint8_t** data)
{
    m_buffer.reset();
    m_bufferSize = 0;
    // Allocation uses nothrow new, so failure leaves no buffer and a size of 0 instead of
    // throwing.
    m_buffer.reset(new (std::nothrow) uint8_t[size]);
    if (!m_buffer)
        return false;
    m_bufferSize = size;
    if (data != nullptr)
        *data = m_buffer.get();
    return true;
}

bool CDib::CreateFromBuffer()
{
    m_image.reset();
    // The buffer must at least hold the info fields; the DIB after them may only use the depths
    // DecodeStored accepts.
    if (!m_buffer || m_bufferSize < kInfoSize)
        return false;
    qz::CByteReader in(m_buffer.get());
    qzDibInfo info;
    info.originalWidth = in.U32();
    info.originalHeight = in.U32();
    info.originalColorDepth = in.U16();
    info.rotation = in.U16();
    return Keep(qz_dib::DibImage::DecodeStored(m_buffer.get() + kInfoSize, m_bufferSize - kInfoSize), info);
}

QImage CDib::ToImage() const
{
    return m_image ? m_image->ToImage() : QImage();
}

// The getters copy the info even when no image is held and always report success.
bool CDib::GetOriginalSize(QSize* size) const
{
    *size = QSize(static_cast<int>(m_info.originalWidth), static_cast<int>(m_info.originalHeight));
    return true;
}

bool CDib::GetOriginalColorDepth(uint16_t* depth) const
{
    *depth = m_info.originalColorDepth;
    return true;
}

bool CDib::GetOriginalRotation(uint16_t* rotation) const
{
    *rotation = m_info.rotation;
    return true;
}

bool CDib::SaveBitmap(const QImage& image, const QRect& rect, const QString& path)
{
    const QImage cropped = image.copy(rect);
    if (cropped.isNull())
        return false;
    // QSaveFile writes to a temporary file, so the existing file at path is replaced only when
    // commit succeeds.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !cropped.save(&file, "BMP"))
        return false;
    return file.commit();
}

bool CDib::Keep(std::optional<qz_dib::DibImage>&& image, const qzDibInfo& info)
{
    m_info = info;
    if (!image)
        return false;
    m_image = std::make_unique<qz_dib::DibImage>(std::move(*image));
    return true;
}

bool CDib::SaveToBuffer()
{
    // The size check keeps Write from running past a buffer allocated for some other size.
    if (!m_image || !m_buffer || m_bufferSize != GetSize())
        return false;
    qz::CByteWriter out(m_buffer.get());
    out.U32(m_info.originalWidth);
    out.U32(m_info.originalHeight);
    out.U16(m_info.originalColorDepth);
    out.U16(m_info.rotation);
    m_image->Write(m_buffer.get() + kInfoSize);
    return true;
}
