/*
 * Defines the messages between the scanner and a picture worker. Each message is a 4-byte
 * little-endian length followed by a body. A request carries fixed fields and a path; an answer
 * carries fixed fields, a note and, for a page, the thumbnail's pixels. The decoders accept only
 * bodies whose lengths and values keep their limits and, for answers, fit the request answered.
 * The picture file travels apart from these, as a descriptor passed over a sequenced-packet socket
 * pair.
 */
#include "PictureWorkerProtocol.h"

#include "PictureLoaders.h"
#include "SystemFormats.h"
#include "WorkerControl.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureThumbnail.h"
#include "qzshared/ByteOrder.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Nine 32-bit and two 64-bit fields as EncodeRequest writes them: 9 * 4 + 2 * 8 = 52.
constexpr uint32_t kRequestHeaderBytes = 52;
// Ten 32-bit fields: 10 * 4 = 40.
constexpr uint32_t kAnswerHeaderBytes = 40;
constexpr uint32_t kMaxPages = 1u << 20;
constexpr uint32_t kMaxDepth = 128;

const uint8_t* BytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

bool KnownCall(uint32_t call)
{
    return call >= uint32_t(PictureCall::Open) && call <= uint32_t(PictureCall::Measure);
}

// Four bytes per pixel, computed in 64 bits; a 200 by 150 image takes 120000 bytes.
uint64_t PixelBytes(QSize size)
{
    return uint64_t(size.width()) * uint64_t(size.height()) * 4;
}

// Whether the fields of a successful answer fit the request.
bool AnswerFits(const SPictureAnswer& answer, const SPictureRequest& request, uint64_t pixelBytes)
{
    // The loader must lie between kPictureLoaderFreeImage and kPictureLoaderQt and, unless any
    // worker loader was asked for, be the one asked for.
    const bool loaderAsked = answer.loader >= kPictureLoaderFreeImage && answer.loader <= kPictureLoaderQt
                             && (request.loader == kAnyWorkerLoader || request.loader == answer.loader);
    switch (request.call) {
    case PictureCall::Open:
        return loaderAsked && answer.pages > 0 && answer.pages <= kMaxPages && pixelBytes == 0;
    case PictureCall::Measure:
        return loaderAsked && PictureSizeAllowed(answer.size.width(), answer.size.height()) && pixelBytes == 0;
    case PictureCall::PageSize:
        return PictureSizeAllowed(answer.size.width(), answer.size.height()) && pixelBytes == 0;
    // A page must carry exactly its fitted image's pixels, and that image must have the size
    // FitThumbnailSize gives for the picture's size and the box. Every other call must carry no
    // pixels.
    case PictureCall::Page:
        return PictureSizeAllowed(answer.size.width(), answer.size.height()) && answer.depth <= kMaxDepth
               && answer.fitted.size() == FitThumbnailSize(answer.size, request.box)
               && pixelBytes == PixelBytes(answer.fitted.size());
    }
    return false;
}

// Whether the character is shown as an escape: a control, a format character or a line or paragraph separator.
bool Escaped(char32_t code)
{
    const QChar::Category category = QChar::category(code);
    return category == QChar::Other_Control || category == QChar::Other_Format
           || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

} // namespace

bool WorkerBoxAllowed(QSize box)
{
    return box.width() > 0 && box.height() > 0 && box.width() <= kMaxWorkerBoxSide
           && box.height() <= kMaxWorkerBoxSide;
}

uint32_t MaxRequestBytes()
{
    return kRequestHeaderBytes + kMaxWorkerPathBytes;
}

// The largest body DecodeAnswer accepts: the header, the longest note and a full box of 4-byte
// pixels.
uint32_t MaxAnswerBytes()
{
    return kAnswerHeaderBytes + kMaxWorkerNoteBytes + uint32_t(PixelBytes(QSize(kMaxWorkerBoxSide, kMaxWorkerBoxSide)));
}

QString EscapeControls(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const char32_t code : text.toUcs4()) {
        if (!Escaped(code))
            shown += QString::fromUcs4(&code, 1);
        else if (code == '\n')
            shown += QLatin1String("\\n");
        else if (code == '\r')
            shown += QLatin1String("\\r");
        else if (code == '\t')
            shown += QLatin1String("\\t");
        else if (code < 0x100)
            shown += QLatin1String("\\x") + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (code < 0x10000)
            shown += QLatin1String("\\u") + QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            shown += QLatin1String("\\U") + QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    }
    return shown;
}

// The length goes first as 4 little-endian bytes; 300 becomes 2C 01 00 00.
QByteArray FrameLength(uint32_t length)
{
    QByteArray bytes(4, '\0');
    qz::StoreLE<uint32_t>(reinterpret_cast<uint8_t*>(bytes.data()), length);
    return bytes;
}

uint32_t ReadFrameLength(const char* bytes)
{
    return qz::LoadLE<uint32_t>(reinterpret_cast<const uint8_t*>(bytes));
}

// The field order here must match the reads in DecodeRequest; a negative box side is sent as 0.
QByteArray EncodeRequest(const SPictureRequest& request)
{
    QByteArray bytes(qsizetype(kRequestHeaderBytes) + request.path.size(), '\0');
    qz::CByteWriter out(reinterpret_cast<uint8_t*>(bytes.data()));
    out.U32(uint32_t(request.call));
    out.U64(request.picture);
    out.U32(uint32_t(request.loader));
    out.U32(request.format);
    out.U32(request.page);
    out.U32(uint32_t(std::max(0, request.box.width())));
    out.U32(uint32_t(std::max(0, request.box.height())));
    out.U32(request.pictureSide);
    out.U64(request.picturePixels);
    out.U32(request.milliseconds);
    out.U32(uint32_t(request.path.size()));
    out.Bytes(request.path.constData(), size_t(request.path.size()));
    return bytes;
}

std::optional<SPictureRequest> DecodeRequest(const QByteArray& body)
{
    if (uint64_t(body.size()) < kRequestHeaderBytes)
        return std::nullopt;
    qz::CByteReader in(BytesOf(body));
    SPictureRequest request;
    const uint32_t call = in.U32();
    request.picture = in.U64();
    request.loader = int32_t(in.U32());
    request.format = in.U32();
    request.page = in.U32();
    const uint32_t boxWidth = in.U32();
    const uint32_t boxHeight = in.U32();
    request.pictureSide = in.U32();
    request.picturePixels = in.U64();
    request.milliseconds = in.U32();
    const uint32_t pathBytes = in.U32();
    // The body must be exactly the header plus the path, so trailing or missing bytes fail. The
    // box sides are checked before they become ints.
    if (!KnownCall(call) || boxWidth > uint32_t(kMaxWorkerBoxSide) || boxHeight > uint32_t(kMaxWorkerBoxSide)
        || pathBytes > kMaxWorkerPathBytes || uint64_t(body.size()) != kRequestHeaderBytes + pathBytes)
        return std::nullopt;
    // A format names the one Qt reader that reads the picture.
    if (request.format != kNoSystemFormat
        && (request.loader != kPictureLoaderQt || SystemFormatReader(request.format).isEmpty()))
        return std::nullopt;
    request.call = PictureCall(call);
    request.box = QSize(int(boxWidth), int(boxHeight));
    // Only a page request needs a non-empty box.
    if (request.call == PictureCall::Page && !WorkerBoxAllowed(request.box))
        return std::nullopt;
    request.path = body.mid(kRequestHeaderBytes);
    return request;
}

// The note is cut to kMaxWorkerNoteBytes bytes of UTF-8. The pixels follow it top-down, one 32-bit
// value each; a null fitted image sends none.
QByteArray EncodeAnswer(const SPictureAnswer& answer)
{
    const QImage pixels = answer.fitted.isNull() ? QImage() : answer.fitted.convertToFormat(QImage::Format_RGB32);
    const QByteArray note = answer.note.toUtf8().left(kMaxWorkerNoteBytes);
    QByteArray bytes(qsizetype(kAnswerHeaderBytes + note.size() + PixelBytes(pixels.size())), '\0');
    qz::CByteWriter out(reinterpret_cast<uint8_t*>(bytes.data()));
    out.U32(answer.status);
    out.U32(uint32_t(answer.loader));
    out.U32(answer.pages);
    out.U32(uint32_t(std::max(0, answer.size.width())));
    out.U32(uint32_t(std::max(0, answer.size.height())));
    out.U32(answer.depth);
    out.U32(uint32_t(pixels.width()));
    out.U32(uint32_t(pixels.height()));
    out.U32(answer.hurt ? 1 : 0);
    out.U32(uint32_t(note.size()));
    out.Bytes(note.constData(), size_t(note.size()));
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            out.U32(line[x]);
    }
    return bytes;
}

std::optional<SPictureAnswer> DecodeAnswer(const QByteArray& body, const SPictureRequest& request)
{
    // The body is bounded first, so the header reads stay within it.
    if (uint64_t(body.size()) < kAnswerHeaderBytes || uint64_t(body.size()) > MaxAnswerBytes())
        return std::nullopt;
    qz::CByteReader in(BytesOf(body));
    SPictureAnswer answer;
    answer.status = in.U32();
    answer.loader = int32_t(in.U32());
    answer.pages = in.U32();
    const uint32_t width = in.U32();
    const uint32_t height = in.U32();
    const uint32_t depth = in.U32();
    const uint32_t fittedWidth = in.U32();
    const uint32_t fittedHeight = in.U32();
    const uint32_t hurt = in.U32();
    const uint32_t noteBytes = in.U32();
    // Because the body holds at least the header here, the subtraction cannot wrap.
    if (hurt > 1 || noteBytes > kMaxWorkerNoteBytes || noteBytes > uint64_t(body.size()) - kAnswerHeaderBytes)
        return std::nullopt;
    answer.hurt = hurt == 1;
    QByteArray note(qsizetype(noteBytes), '\0');
    in.Bytes(note.data(), noteBytes);
    // The worker's note is escaped so its control and format characters show as text.
    answer.note = EscapeControls(QString::fromUtf8(note));
    const uint64_t pixelBytes = uint64_t(body.size()) - kAnswerHeaderBytes - noteBytes;
    const bool opens = request.call == PictureCall::Open || request.call == PictureCall::Measure;
    // Open and Measure accept statuses up to PictureOpen::TooLarge; the other calls accept
    // statuses up to kPictureFailed.
    const uint32_t lastStatus = opens ? uint32_t(PictureOpen::TooLarge) : kPictureFailed;
    if (answer.status > lastStatus)
        return std::nullopt;
    // Any status other than kPictureDone is returned without sizes, and only when it carries no
    // pixels.
    if (answer.status != kPictureDone)
        return pixelBytes == 0 ? std::optional<SPictureAnswer>(answer) : std::nullopt;
    // Sizes beyond the limits are refused before they become ints or images.
    if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX) || depth > kMaxDepth
        || fittedWidth > uint32_t(kMaxWorkerBoxSide) || fittedHeight > uint32_t(kMaxWorkerBoxSide))
        return std::nullopt;
    answer.size = QSize(int(width), int(height));
    answer.depth = uint16_t(depth);
    // Only a page answer builds an image, and the remaining bytes must be exactly its pixels; each
    // pixel is forced opaque. For other calls fitted stays null, so AnswerFits demands no pixel
    // bytes.
    if (request.call == PictureCall::Page) {
        answer.fitted = QImage(int(fittedWidth), int(fittedHeight), QImage::Format_RGB32);
        if (answer.fitted.isNull() || pixelBytes != PixelBytes(answer.fitted.size()))
            return std::nullopt;
        for (int y = 0; y < answer.fitted.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(answer.fitted.scanLine(y));
            for (int x = 0; x < answer.fitted.width(); ++x)
                line[x] = in.U32() | 0xFF000000u;
        }
    }
    if (!AnswerFits(answer, request, pixelBytes))
        return std::nullopt;
    return answer;
}

// A sequenced-packet socket keeps each packet apart, so each descriptor arrives with its own
// one-byte packet.
bool MakePictureChannel(int ends[2])
{
    return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0;
}

// A negative descriptor is sent as the byte alone, which ReceivePicture reads as -1, meaning no
// picture.
bool SendPicture(int channel, int descriptor)
{
    const char byte = 0;
    return SendPacket(channel, &byte, 1, &descriptor, descriptor >= 0 ? 1 : 0);
}

// More than one descriptor in a packet is refused, and all of them are closed so that none stays
// open.
std::optional<int> ReceivePicture(int channel)
{
    char byte = 0;
    int descriptors[kMaxControlDescriptors];
    size_t count = 0;
    if (!ReceivePacket(channel, &byte, 1, descriptors, &count))
        return std::nullopt;
    if (count <= 1)
        return count == 1 ? descriptors[0] : -1;
    for (size_t i = 0; i < count; ++i)
        close(descriptors[i]);
    return std::nullopt;
}
