#include "qzxml/XmlStream.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Replaces every "&" that begins no predefined entity or character reference with "&amp;".
QString EscapeStrayAmpersands(const QString& text)
{
    static constexpr std::array<QStringView, 6> references = {
        u"&amp;", u"&lt;", u"&gt;", u"&quot;", u"&apos;", u"&#",
    };
    QString result;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at + 1)) {
        const QStringView rest = QStringView(text).mid(at);
        if (std::any_of(references.begin(), references.end(),
                        [rest](QStringView reference) { return rest.startsWith(reference); }))
            continue;
        result += QStringView(text).mid(copied, at + 1 - copied);
        result += u"amp;";
        copied = at + 1;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

// The raw attribute text of the start tag that ends just before offset: what lies between the element's name and
// the closing ">" or "/>", trimmed. A start tag holds exactly one "<" (attribute values may not contain one).
std::optional<QString> RawAttributes(const QString& text, qint64 offset, const QString& name)
{
    if (offset <= 0 || offset > text.size() || text.at(offset - 1) != u'>')
        return std::nullopt;
    const qsizetype open = text.lastIndexOf(u'<', offset - 1);
    const qsizetype afterName = open + 1 + name.size();
    if (open < 0 || afterName > offset - 1 || QStringView(text).mid(open + 1, name.size()) != name)
        return std::nullopt;
    QStringView inner = QStringView(text).mid(afterName, offset - 1 - afterName).trimmed();
    if (inner.endsWith(u'/'))
        inner = inner.chopped(1).trimmed();
    return inner.toString();
}

// An element whose start was read but which has not yet shown whether it contains elements.
struct PendingElement {
    QString name;
    QString attributes;
    QString text;
};

}  // namespace

XmlStream::XmlStream(XmlStreamReceiver* receiver)
    : m_receiver(receiver)
{
}

bool XmlStream::parse(const char16_t* text, int32_t length)
{
    if (!m_receiver || length < 0 || (!text && length > 0))
        return false;
    const QString source = EscapeStrayAmpersands(QString(reinterpret_cast<const QChar*>(text), length));
    QXmlStreamReader reader(source);
    reader.setNamespaceProcessing(false);

    std::optional<PendingElement> pending;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (pending)
                m_receiver->OnStartElement(pending->name, pending->attributes);
            const QString name = reader.qualifiedName().toString();
            std::optional<QString> attributes = RawAttributes(source, reader.characterOffset(), name);
            if (!attributes)
                return false;
            pending = PendingElement{name, *attributes, QString()};
            break;
        }
        case QXmlStreamReader::Characters:
            if (pending)
                pending->text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (pending) {
                m_receiver->OnElement(pending->name, pending->text, pending->attributes);
                pending.reset();
            } else {
                m_receiver->OnEndElement();
            }
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}
