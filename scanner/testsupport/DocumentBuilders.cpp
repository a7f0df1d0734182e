/*
 * Builds a one-page PDF of five numbered objects, with a cross-reference table of their byte
 * offsets. Also builds MP3 files made of 0xFF bytes followed by a 128-byte ID3 version 1 tag, with
 * each field cut or zero-padded to its width.
 */
#include "DocumentBuilders.h"

#include <QList>

QByteArray OnePagePdf(const QByteArray& text)
{
    QByteArray escaped;
    for (const char c : text) {
        // A backslash is put before parentheses and backslashes so the string literal stays
        // balanced.
        if (c == '(' || c == ')' || c == '\\')
            escaped.append('\\');
        escaped.append(c);
    }
    const QByteArray stream = "BT /F1 24 Tf 72 700 Td (" + escaped + ") Tj ET";
    // Object i here becomes object i+1. The /Length of the content object is the byte count of the
    // drawing stream.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Each offset is taken before its object is appended, so it points at that object's "N 0
        // obj" line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

namespace {

QByteArray Field(const QByteArray& value, int width)
{
    QByteArray field = value.left(width);
    field.append(QByteArray(width - field.size(), '\0'));
    return field;
}

} // namespace

QByteArray Mp3WithTag(const Id3v1Fields& fields, int frameBytes)
{
    QByteArray tag = "TAG" + Field(fields.title, 30) + Field(fields.artist, 30) + Field(fields.album, 30)
        + Field(fields.year, 4);
    // With a track number, the comment shrinks to 28 bytes followed by a zero byte and the track
    // byte. This keeps the tag at 128 bytes: 3+30+30+30+4+30+1.
    if (fields.track >= 0 && fields.track <= 255)
        tag += Field(fields.comment, 28) + '\0' + char(fields.track);
    else
        tag += Field(fields.comment, 30);
    tag += char(fields.genre);
    return QByteArray(frameBytes, '\xFF') + tag;
}
