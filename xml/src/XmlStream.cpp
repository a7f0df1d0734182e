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

// The code point of the character reference "&#...;" at the start of text and the reference's length; nullopt
// when it is not one. Beside the characters XML allows, the control characters U+0001 to U+001F are accepted:
// the settings writer stores them this way.
std::optional<std::pair<char32_t, qsizetype>> CharacterReference(QStringView text)
{
    const bool hex = text.startsWith(u"&#x");
    const qsizetype start = hex ? 3 : 2;
    const qsizetype end = text.indexOf(u';', start);
    const QStringView digits = text.mid(start, end - start);
    const bool plain = std::all_of(digits.begin(), digits.end(), [hex](QChar c) {
        return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    });
    if (end <= start || end - start > 8 || !plain)
        return std::nullopt;
    bool ok = false;
    const uint code = digits.toUInt(&ok, hex ? 16 : 10);
    const bool valid = ok && code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) && code != 0xFFFE &&
                       code != 0xFFFF;
    if (!valid)
        return std::nullopt;
    return std::pair<char32_t, qsizetype>(char32_t(code), end + 1);
}

// Decodes the references of element text once, from left to right: the five predefined entities and character
// references; any other "&" is a literal one. nullopt for a malformed character reference.
std::optional<QString> DecodeReferences(const QString& text)
{
    static constexpr std::array<std::pair<QStringView, char16_t>, 5> entities = {{
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
    }};
    QString result;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', copied)) {
        const QStringView rest = QStringView(text).mid(at);
        result += QStringView(text).mid(copied, at - copied);
        copied = at + 1;
        if (rest.startsWith(u"&#")) {
            const auto reference = CharacterReference(rest);
            if (!reference)
                return std::nullopt;
            result += QString::fromUcs4(&reference->first, 1);
            copied = at + reference->second;
            continue;
        }
        const auto entity = std::find_if(entities.begin(), entities.end(),
                                         [rest](const auto& candidate) { return rest.startsWith(candidate.first); });
        result += entity == entities.end() ? u'&' : entity->second;
        if (entity != entities.end())
            copied = at + entity->first.size();
    }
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
    m_error.clear();
    if (!m_receiver || length < 0 || (!text && length > 0)) {
        m_error = QStringLiteral("there is no text to read");
        return false;
    }
    // Every "&" is escaped, so the reader hands element text over with its references undecoded, and
    // DecodeReferences decodes them; the attribute text is taken back from the original text.
    QString source(reinterpret_cast<const QChar*>(text), length);
    source.replace(u'&', QStringLiteral("&amp;"));
    QXmlStreamReader reader(source);
    reader.setNamespaceProcessing(false);
    const auto fail = [this, &reader](const QString& reason) {
        m_error = QStringLiteral("it is not well-formed XML (line %1, column %2: %3)")
                      .arg(reader.lineNumber())
                      .arg(reader.columnNumber())
                      .arg(reason);
        return false;
    };

    std::optional<PendingElement> pending;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (pending)
                m_receiver->OnStartElement(pending->name, pending->attributes);
            const QString name = reader.qualifiedName().toString();
            std::optional<QString> attributes = RawAttributes(source, reader.characterOffset(), name);
            if (!attributes)
                return fail(QStringLiteral("the start tag of \"%1\" cannot be read").arg(name));
            attributes->replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            pending = PendingElement{name, EscapeStrayAmpersands(*attributes), QString()};
            break;
        }
        case QXmlStreamReader::Characters:
            if (pending)
                pending->text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (pending) {
                const std::optional<QString> decoded = DecodeReferences(pending->text);
                if (!decoded)
                    return fail(QStringLiteral("a character reference in \"%1\" is not well formed")
                                    .arg(pending->name));
                m_receiver->OnElement(pending->name, *decoded, pending->attributes);
                pending.reset();
            } else {
                m_receiver->OnEndElement();
            }
            break;
        default:
            break;
        }
    }
    if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
        m_error = QStringLiteral("the file is cut short: its text ends at line %1, column %2, before the document "
                                 "does")
                      .arg(reader.lineNumber())
                      .arg(reader.columnNumber());
        return false;
    }
    if (reader.hasError())
        return fail(reader.errorString());
    return true;
}

QString XmlStream::errorString() const
{
    return m_error;
}
