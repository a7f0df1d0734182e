#include "qzcatalog/TextFilters.h"

#include <QHash>

#include <array>
#include <utility>

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

// The entity names in the order they are entered; a name entered twice keeps its later character, so each
// letter name (AGRAVE and the others) gives the small letter.
QHash<QString, char16_t> BuildEntityTable()
{
    static constexpr std::pair<const char*, char16_t> kSpecial[] = {
        {"QUOT", 34}, {"AMP", 38}, {"LT", 60}, {"GT", 62}};
    static constexpr std::array<const char*, 32> kSymbols = {
        "NBSP", "IEXCL", "CENT", "POUND", "CURREN", "YEN", "BRVBAR", "SECT", "UML", "COPY", "ORDF",
        "LAQUO", "NOT", "SHY", "REG", "MACR", "DEG", "PLUSMN", "SUP2", "SUP3", "ACUTE", "MICRO",
        "PARA", "MIDDOT", "CEDIL", "SUP1", "ORDM", "RAQUO", "FRAC14", "FRAC12", "FRAC34", "IQUEST"};
    // 192 to 223; the small letters 224 to 255 take the same names with DIVIDE and YUML in place of
    // TIMES and SZLIG.
    static constexpr std::array<const char*, 32> kLetters = {
        "AGRAVE", "AACUTE", "ACIRC", "ATILDE", "AUML", "ARING", "AELIG", "CCEDIL", "EGRAVE", "EACUTE", "ECIRC",
        "EUML", "IGRAVE", "IACUTE", "ICIRC", "IUML", "ETH", "NTILDE", "OGRAVE", "OACUTE", "OCIRC", "OTILDE",
        "OUML", "TIMES", "OSLASH", "UGRAVE", "UACUTE", "UCIRC", "UUML", "YACUTE", "THORN", "SZLIG"};
    // Extra names entered right after their partners.
    static constexpr std::pair<const char*, const char*> kAliases[] = {
        {"BRVBAR", "BRKBAR"}, {"UML", "DIE"}, {"MACR", "HIBAR"}};

    QHash<QString, char16_t> table;
    table.reserve(103);
    auto insert = [&table](const char* name, char16_t code) {
        table.insert(QString::fromLatin1(name), code);
        for (const auto& [partner, alias] : kAliases)
            if (qstrcmp(partner, name) == 0)
                table.insert(QString::fromLatin1(alias), code);
    };
    for (const auto& [name, code] : kSpecial)
        insert(name, code);
    for (size_t i = 0; i < kSymbols.size(); ++i)
        insert(kSymbols[i], char16_t(160 + i));
    for (size_t i = 0; i < kLetters.size(); ++i)
        insert(kLetters[i], char16_t(192 + i));
    for (size_t i = 0; i < kLetters.size(); ++i) {
        const char16_t code = char16_t(224 + i);
        insert(code == 247 ? "DIVIDE" : code == 255 ? "YUML" : kLetters[i], code);
    }
    return table;
}

const QHash<QString, char16_t>& EntityTable()
{
    static const QHash<QString, char16_t> table = BuildEntityTable();  // built once, thread-safely
    return table;
}

class CHtmlFilter {
public:
    CHtmlFilter(const QString& input, QString& output) : m_in(input), m_out(output) {}

    void Run()
    {
        m_out.clear();
        m_out.reserve(m_in.size() + 1);
        const qsizetype size = m_in.size();
        while (m_at < size) {
            const QChar unit = m_in[m_at];
            if (unit == u'<' && m_at + 1 < size && m_in[m_at + 1] == u' ') {
                Output(unit);
                ++m_at;
            } else if (unit == u'<') {
                if (!Tag())
                    break;
            } else if (unit == u'&' && !m_skip) {
                if (!Entity())
                    break;
            } else {
                Output(unit);
                ++m_at;
            }
        }
        m_out.append(QChar(0));
    }

private:
    void Output(QChar unit)
    {
        if (!m_skip)
            m_out.append(unit);
    }

    // False when the text ends inside the tag.
    bool Tag()
    {
        const qsizetype start = m_at++;
        while (m_at < m_in.size() && m_in[m_at] != u'>' && m_in[m_at] != u'<')
            ++m_at;
        if (m_at == m_in.size())
            return false;
        const QString kept = m_in.mid(start, std::min<qsizetype>(m_at - start, 10)).toUpper();
        if (m_in[m_at] == u'>')
            ++m_at;
        auto starts = [&kept](const char* prefix) { return kept.startsWith(QLatin1String(prefix)); };
        if (starts("<STYLE") || starts("<SCRIPT"))
            m_skip = true;
        else if (starts("</STYLE") || starts("</SCRIPT"))
            m_skip = false;
        else if (starts("<BR") || starts("<P") || starts("</P") || starts("<TH") || starts("<TR"))
            m_out.append(QStringLiteral("\r\n"));
        else if (starts("<A"))
            m_out.append(u'{');
        else if (starts("</A"))
            m_out.append(u'}');
        return true;
    }

    // False when the text ends inside the entity name.
    bool Entity()
    {
        constexpr qsizetype kMaxName = 7;
        const qsizetype nameStart = m_at + 1;
        qsizetype end = nameStart;
        while (end < m_in.size() && end - nameStart < kMaxName && m_in[end] != u';' && m_in[end] != u'<')
            ++end;
        if (end == m_in.size())
            return false;
        if (m_in[end] != u';' && m_in[end] != u'<') {  // name too long: the "&" is text
            Output(u'&');
            ++m_at;
            return true;
        }
        const char16_t code = LookUpHtmlEntity(m_in.mid(nameStart, end - nameStart));
        if (code == 0) {
            Output(u'&');
            ++m_at;
            return true;
        }
        Output(QChar(code));
        m_at = m_in[end] == u';' ? end + 1 : end;
        return true;
    }

    const QString& m_in;
    QString& m_out;
    qsizetype m_at = 0;
    bool m_skip = false;
};

class CRtfFilter {
public:
    CRtfFilter(const QString& input, QString& output) : m_in(input), m_out(output) {}

    void Run()
    {
        m_out.clear();
        m_out.reserve(m_in.size() + 1);
        while (m_at < m_in.size()) {
            const QChar unit = m_in[m_at++];
            if (unit == u'{') {
                ++m_depth;
            } else if (unit == u'}') {
                --m_depth;
                if (m_skipDepth >= 0 && m_depth < m_skipDepth)
                    m_skipDepth = -1;
            } else if (unit == u'\\') {
                Control();
            } else {
                Output(unit);
            }
        }
        m_out.append(QChar(0));
    }

private:
    bool Skipping() const { return m_skipDepth >= 0 && m_depth >= m_skipDepth; }

    void Output(QChar unit)
    {
        if (!Skipping())
            m_out.append(unit);
    }

    static bool IsAsciiLetter(QChar unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }
    static bool IsHexDigit(QChar unit)
    {
        return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
    }

    // After a backslash: a control word (letters and an optional signed number, the delimiter left for the
    // caller) or one control symbol. Only escaped braces and backslashes give text.
    void Control()
    {
        const qsizetype size = m_in.size();
        if (m_at == size)
            return;
        const QChar first = m_in[m_at];
        if (!IsAsciiLetter(first)) {
            if (first == u'\n' || first == u'\r' || first == u' ')
                return;
            ++m_at;
            if (first == u'{' || first == u'}' || first == u'\\')
                Output(first);
            else if (first == u'\'')
                for (int digit = 0; digit < 2 && m_at < size && IsHexDigit(m_in[m_at]); ++digit)
                    ++m_at;
            return;
        }
        const qsizetype start = m_at;
        while (m_at < size && IsAsciiLetter(m_in[m_at]))
            ++m_at;
        const QString word = m_in.mid(start, m_at - start).toUpper();
        if (m_at < size && m_in[m_at] == u'-' && m_at + 1 < size && m_in[m_at + 1].isDigit())
            ++m_at;
        while (m_at < size && m_in[m_at] >= u'0' && m_in[m_at] <= u'9')
            ++m_at;
        static const char* const kDestinations[] = {"FONTTBL", "FILETBL", "COLORTBL", "STYLESHEET", "LISTTABLE",
                                                    "REVTBL", "INFO", "DATAFIELD", "GENERATOR"};
        for (const char* destination : kDestinations)
            if (word.startsWith(QLatin1String(destination))) {
                m_skipDepth = m_depth;
                break;
            }
    }

    const QString& m_in;
    QString& m_out;
    qsizetype m_at = 0;
    int m_depth = 0;
    int m_skipDepth = -1;
};

}  // namespace

char16_t LookUpHtmlEntity(const QString& name)
{
    return EntityTable().value(name.left(6).toUpper(), 0);
}

qsizetype FilterHtml(const QString& input, QString& output)
{
    CHtmlFilter(input, output).Run();
    return output.size();
}

qsizetype FilterRtf(const QString& input, QString& output)
{
    output.clear();
    if (!input.startsWith(QLatin1String("{\\rtf1"), Qt::CaseInsensitive))
        return -1;
    CRtfFilter(input, output).Run();
    return output.size();
}

qsizetype FilterWhitespace(QString& text)
{
    enum class State { Start, Text, Tab, Space, LF, CR, LFCR, CRLF };
    State state = State::Start;
    qsizetype written = 0;
    char16_t* units = reinterpret_cast<char16_t*>(text.data());
    auto copy = [&](char16_t unit, State next) {
        units[written++] = unit;
        state = next;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = units[i];
        switch (unit) {
        case u'\t':
        case u' ':
            if (state == State::Text)
                copy(unit, unit == u'\t' ? State::Tab : State::Space);
            break;
        case kLF:
            if (state == State::Text || state == State::Tab || state == State::Space)
                copy(unit, State::LF);
            else if (state == State::CR)
                copy(unit, State::CRLF);
            break;
        case kCR:
            if (state == State::Text || state == State::Tab || state == State::Space)
                copy(unit, State::CR);
            else if (state == State::LF)
                copy(unit, State::LFCR);
            break;
        default:
            copy(unit, State::Text);
        }
    }
    text.truncate(written);
    return written;
}

void SwapBytes(QString& text)
{
    char16_t* units = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        units[i] = char16_t((units[i] << 8) | (units[i] >> 8));
}
