#include "qzcatalog/TextFilters.h"

#include "qzshared/CodePage.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';
constexpr uint32_t kWindowsLatin1 = 1252;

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

// The Windows code page of an RTF "\fcharsetN"; 0 for the ANSI and default character sets and for sets without
// one (symbol, OEM, Macintosh), whose bytes are read in the document's code page.
uint32_t CharsetCodePage(long long charset)
{
    static constexpr std::pair<int, uint32_t> kCodePages[] = {
        {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {161, 1253}, {162, 1254},
        {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}};
    for (const auto& [set, codePage] : kCodePages)
        if (set == charset)
            return codePage;
    return 0;
}

// Whether the byte starts a two-byte character in a double-byte Windows code page (Japanese, Chinese, Korean);
// the byte after it is that character's trail byte, whatever its value, an ASCII one included.
bool IsLeadByte(uint32_t codePage, unsigned char byte)
{
    switch (codePage) {
    case 932:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xFE;
    case 1361:
        return (byte >= 0x84 && byte <= 0xD3) || (byte >= 0xD8 && byte <= 0xDE) || (byte >= 0xE0 && byte <= 0xF9);
    default:
        return false;
    }
}

// What a group keeps of its own and gives back at its end.
struct SRtfGroupState {
    int fallbackCount = 1;  // "\ucN": fallback characters after each "\uN"
    long long font = -1;    // "\fN": the current font, first the default font "\deffN"
};

// The states of the open groups: a group starts with the state of the group around it and gives that state
// back at its end. Only the outer kKeptLevels levels keep a state each, so that any nesting takes bounded
// memory; the levels below them are only counted, and each of them ends with the state of the deepest kept
// level (the same as an end with its own parent's state, except where a level below the kept ones changed it).
class CRtfGroupStack {
public:
    const SRtfGroupState& Current() const { return m_current; }
    SRtfGroupState& Current() { return m_current; }

    void Open()
    {
        if (m_outer.size() < kKeptLevels)
            m_outer.push_back(m_current);
        else if (m_unkeptLevels++ == 0)
            m_deepestKept = m_current;
    }

    void Close()
    {
        if (m_unkeptLevels > 0) {
            --m_unkeptLevels;
            m_current = m_deepestKept;
        } else if (!m_outer.empty()) {
            m_current = m_outer.back();
            m_outer.pop_back();
        }
    }

private:
    static constexpr size_t kKeptLevels = 1024;

    SRtfGroupState m_current;
    std::vector<SRtfGroupState> m_outer;  // the states of the enclosing kept levels
    SRtfGroupState m_deepestKept;         // the state the levels below the kept ones end with
    qsizetype m_unkeptLevels = 0;
};

// An object being passed over: the depth of its group, and of its "\result" while that is read (else -1).
struct SRtfObject {
    qsizetype depth = -1;
    qsizetype resultDepth = -1;
};

class CRtfFilter {
public:
    CRtfFilter(const QString& input, QString& output) : m_in(input), m_out(output) {}
    // The input is a file's bytes, one unit each: units above 0x7F are bytes of the text in textCodePage.
    CRtfFilter(const QString& input, uint32_t textCodePage, QString& output)
        : m_in(input), m_out(output), m_unitsAreBytes(true), m_textCodePage(textCodePage)
    {
    }

    void Run()
    {
        m_out.clear();
        m_out.reserve(m_in.size() + 1);
        while (m_at < m_in.size()) {
            const QChar unit = m_in[m_at++];
            if (unit == u'{') {
                EndCharacter();
                ++m_depth;
                m_groupStart = m_at;
                m_groups.Open();
            } else if (unit == u'}') {
                EndCharacter();
                // The document ends with its outermost group: whatever follows is no text of it.
                if (--m_depth <= 0)
                    break;
                // After an object's result the rest of the object is passed over again.
                if (!m_objects.empty() && m_objects.back().resultDepth >= 0
                    && m_depth < m_objects.back().resultDepth) {
                    m_objects.back().resultDepth = -1;
                    m_skipDepth = m_objects.back().depth;
                }
                if (m_skipDepth >= 0 && m_depth < m_skipDepth)
                    m_skipDepth = -1;
                if (!m_objects.empty() && m_depth < m_objects.back().depth)
                    m_objects.pop_back();
                if (m_fontTableDepth >= 0 && m_depth < m_fontTableDepth)
                    m_fontTableDepth = -1;
                m_groups.Close();
            } else if (unit == u'\\') {
                Control();
            } else if (unit == u'\n' || unit == u'\r') {
                // Line ends of the source only wrap its lines: writers break lines anywhere, inside words too.
            } else if (!SkipFallback()) {
                Text(unit);
            }
        }
        EndCharacter();
        m_out.append(QChar(0));
    }

private:
    static constexpr size_t kMaxObjects = 256;

    bool Skipping() const { return m_skipDepth >= 0 && m_depth >= m_skipDepth; }
    bool InFontTable() const { return m_fontTableDepth >= 0 && m_depth >= m_fontTableDepth; }

    void Output(QChar unit)
    {
        if (!Skipping() && unit != QChar(0))
            m_out.append(unit);
    }

    // A character of the text: the bytes of "\'hh" escapes before it are a character of their own. In a file
    // read as bytes, a byte above 0x7F is part of a run of such bytes, decoded together. After a lead byte the
    // unit is that character's trail byte, raw or escaped as the lead byte was.
    void Text(QChar unit)
    {
        const bool isByte = unit.unicode() <= 0x7F || (m_unitsAreBytes && unit.unicode() <= 0xFF);
        if (m_leadPending && isByte) {
            PendByte(PendingBytes(), char(unit.unicode()));
            return;
        }
        if (m_unitsAreBytes && unit.unicode() > 0x7F) {
            DecodeEscapedBytes();
            PendByte(m_rawBytes, char(unit.unicode()));
            return;
        }
        DecodeBytes();
        Output(unit);
    }

    // The bytes not yet decoded, of either kind (only one of the two kinds is ever pending).
    QByteArray& PendingBytes() { return m_bytes.isEmpty() ? m_rawBytes : m_bytes; }

    // Adds a byte to the pending ones and notes whether it leaves a two-byte character waiting for its trail.
    void PendByte(QByteArray& bytes, char byte)
    {
        bytes.append(byte);
        const std::optional<uint32_t> named = NamedCodePage();
        m_leadPending = !m_leadPending && named && IsLeadByte(*named, static_cast<unsigned char>(byte));
    }

    // The Windows code page that the document names for the current text: the current font's character set
    // where the font table gives one, else the document's "\ansicpgN"; none when it names neither.
    std::optional<uint32_t> NamedCodePage() const
    {
        const auto font = m_fontCodePages.constFind(m_groups.Current().font);
        return font != m_fontCodePages.cend() ? std::optional<uint32_t>(*font) : m_codePage;
    }

    // The "\'hh" bytes gathered so far, in their code page (a character may take two bytes).
    void DecodeEscapedBytes()
    {
        if (m_bytes.isEmpty())
            return;
        for (const QChar unit : DecodeWindowsCodePage(m_bytes, NamedCodePage().value_or(kWindowsLatin1)))
            Output(unit);
        m_bytes.clear();
        m_leadPending = false;
    }

    // The run of text bytes above 0x7F gathered so far: in the code page that the document names, as its
    // "\'hh" bytes are; in a document that names none, in the text's code page. Under the default Western page
    // (1252) a run that is valid UTF-8 is read as UTF-8: writers that put such bytes raw into the file write
    // UTF-8 and still name that page, as nearly every document does, where others escape them.
    void DecodeRawBytes()
    {
        if (m_rawBytes.isEmpty())
            return;
        const std::optional<uint32_t> named = NamedCodePage();
        const QString text = !named                    ? DecodeCodePage(m_rawBytes, m_textCodePage)
                             : *named == kWindowsLatin1 ? DecodeCodePage(m_rawBytes, QZ_CP_ANSI)
                                                       : DecodeWindowsCodePage(m_rawBytes, *named);
        for (const QChar unit : text)
            Output(unit);
        m_rawBytes.clear();
        m_leadPending = false;
    }

    // Every byte gathered so far (only one of the two kinds is ever pending).
    void DecodeBytes()
    {
        DecodeEscapedBytes();
        DecodeRawBytes();
    }

    // A group boundary ends the pending bytes and the fallback of a "\u" character.
    void EndCharacter()
    {
        DecodeBytes();
        m_fallbackLeft = 0;
    }

    // After "\uN" the next characters (a letter, an escape or a control word each) stand in for readers
    // without Unicode: they are passed over.
    bool SkipFallback()
    {
        if (m_fallbackLeft == 0)
            return false;
        --m_fallbackLeft;
        return true;
    }

    static bool IsAsciiLetter(QChar unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }
    static int HexValue(QChar unit)
    {
        if (unit >= u'0' && unit <= u'9')
            return unit.unicode() - u'0';
        if (unit >= u'a' && unit <= u'f')
            return unit.unicode() - u'a' + 10;
        if (unit >= u'A' && unit <= u'F')
            return unit.unicode() - u'A' + 10;
        return -1;
    }

    // After a backslash: a control word (letters and an optional signed number, the delimiter left for the
    // caller) or one control symbol. Escaped braces and backslashes, "\'hh" bytes and "\uN" give text, an
    // escaped line end a new paragraph; "\*" opens a group that is passed over.
    void Control()
    {
        const qsizetype size = m_in.size();
        if (m_at == size)
            return;
        const QChar first = m_in[m_at];
        if (!IsAsciiLetter(first)) {
            if (first == u' ')
                return;
            ++m_at;
            if (first == u'\'')
                HexByte();
            else if (first == u'*')
                IgnorableGroup();
            else if (SkipFallback())
                return;
            else if (first == u'{' || first == u'}' || first == u'\\')
                Text(first);
            else if (first == u'\n' || first == u'\r')
                Break(u"\r\n");
            return;
        }
        const qsizetype start = m_at;
        while (m_at < size && IsAsciiLetter(m_in[m_at]))
            ++m_at;
        const QStringView word = QStringView(m_in).mid(start, m_at - start);
        const qsizetype numberStart = m_at;
        if (m_at < size && m_in[m_at] == u'-' && m_at + 1 < size && m_in[m_at + 1].isDigit())
            ++m_at;
        while (m_at < size && m_in[m_at] >= u'0' && m_in[m_at] <= u'9')
            ++m_at;
        const QStringView digits = QStringView(m_in).mid(numberStart, m_at - numberStart);
        const bool hasNumber = !digits.isEmpty();
        const long long number = digits.left(12).toLongLong();
        if (word == u"bin")
            SkipBinary(hasNumber ? number : 0);
        if (word == u"u" && hasNumber) {
            Unicode(number);
        } else if (!SkipFallback()) {
            DecodeBytes();
            if (hasNumber)
                Setting(word, number);
            else
                PlainWord(word);
        }
    }

    // A control word with a number.
    void Setting(QStringView word, long long number)
    {
        if (word == u"uc")
            m_groups.Current().fallbackCount = int(std::clamp<long long>(number, 0, 255));
        else if (word == u"ansicpg" && number > 0 && number < 65536)
            m_codePage = uint32_t(number);
        else if (word == u"deff")
            m_groups.Current().font = number;
        else if (word == u"f" && InFontTable())
            m_definedFont = number;
        else if (word == u"f")
            m_groups.Current().font = number;
        else if (word == u"fcharset" && InFontTable())
            DefineFontCharset(number);
        else
            Destination(word);
    }

    // A control word without a number: a break in the text, or a destination.
    void PlainWord(QStringView word)
    {
        static constexpr std::pair<const char16_t*, const char16_t*> kBreaks[] = {
            {u"par", u"\r\n"}, {u"line", u"\r\n"}, {u"row", u"\r\n"}, {u"sect", u"\r\n"},
            {u"page", u"\r\n"}, {u"tab", u"\t"}, {u"cell", u"\t"}};
        for (const auto& [name, text] : kBreaks)
            if (word == name) {
                Break(text);
                return;
            }
        Destination(word);
    }

    void Break(const char16_t* text)
    {
        DecodeBytes();
        for (; *text; ++text)
            Output(QChar(*text));
    }

    // "\fcharsetN" of the font being defined in the font table.
    void DefineFontCharset(long long charset)
    {
        // A hostile table of ever new fonts does not make the memory grow without bound.
        constexpr qsizetype kMaxFonts = 4096;
        const uint32_t codePage = CharsetCodePage(charset);
        if (codePage != 0 && m_fontCodePages.size() < kMaxFonts)
            m_fontCodePages.insert(m_definedFont, codePage);
    }

    // "\*" right after "{": a destination that readers which do not know it pass over, as this filter does.
    void IgnorableGroup()
    {
        const qsizetype backslash = m_at - 2;
        if (backslash == m_groupStart && !Skipping())
            m_skipDepth = m_depth;
    }

    // "\'hh": one byte of the current code page, kept until the character it belongs to is whole; after a raw
    // lead byte it is that character's trail byte.
    void HexByte()
    {
        int value = 0;
        int digits = 0;
        for (; digits < 2 && m_at < m_in.size() && HexValue(m_in[m_at]) >= 0; ++digits)
            value = value * 16 + HexValue(m_in[m_at++]);
        if (digits != 2 || SkipFallback() || value == 0)
            return;
        if (m_leadPending) {
            PendByte(PendingBytes(), char(value));
            return;
        }
        DecodeRawBytes();
        PendByte(m_bytes, char(value));
    }

    // "\binN": N bytes of binary data follow the blank that ends the control word. They are never text, and
    // braces and backslashes among them are no syntax: N units are passed over, which are N bytes of a file
    // read one unit a byte.
    void SkipBinary(long long count)
    {
        if (m_at < m_in.size() && m_in[m_at] == u' ')
            ++m_at;
        m_at += std::clamp<qsizetype>(count, 0, m_in.size() - m_at);
    }

    // "\uN": the UTF-16 unit N (negative numbers count from 65536), then its fallback characters; the blank
    // that ends the control word is part of it.
    void Unicode(long long number)
    {
        EndCharacter();
        Output(QChar(char16_t(number < 0 ? number + 65536 : number)));
        if (m_at < m_in.size() && m_in[m_at] == u' ')
            ++m_at;
        m_fallbackLeft = m_groups.Current().fallbackCount;
    }

    // A group that holds no text of the document: tables, information, pictures (a picture's data is hex
    // digits or "\bin" bytes) and embedded objects. Its text is passed over up to its end, with the groups
    // inside it, whatever destinations they name; only an object's "\result", what a reader shows in its
    // place, is text again, and an object inside that result is an object of its own.
    void Destination(QStringView word)
    {
        if (word == u"result" && !m_objects.empty() && m_skipDepth == m_objects.back().depth
            && m_depth == m_objects.back().depth + 1) {
            m_skipDepth = -1;
            m_objects.back().resultDepth = m_depth;
            return;
        }
        static constexpr const char16_t* kDestinations[] = {
            u"fonttbl", u"filetbl",   u"colortbl", u"stylesheet", u"listtable",  u"revtbl",
            u"info",    u"datafield", u"generator", u"pict",      u"nonshppict", u"object"};
        for (const char16_t* destination : kDestinations)
            if (word.startsWith(destination)) {
                if (word == u"fonttbl")
                    m_fontTableDepth = m_depth;
                if (!Skipping()) {
                    m_skipDepth = m_depth;
                    // Objects nested in results beyond any real document are passed over with their results.
                    if (word == u"object" && m_objects.size() < kMaxObjects)
                        m_objects.push_back({m_depth});
                }
                break;
            }
    }

    const QString& m_in;
    QString& m_out;
    qsizetype m_at = 0;
    qsizetype m_depth = 0;
    qsizetype m_groupStart = -1;  // where the text of the last group opened begins
    qsizetype m_skipDepth = -1;   // the depth of the group whose text is passed over
    qsizetype m_fontTableDepth = -1;
    std::vector<SRtfObject> m_objects;  // the objects around the text, the innermost last
    bool m_unitsAreBytes = false;
    uint32_t m_textCodePage = 0;
    QByteArray m_rawBytes;       // text bytes above 0x7F not yet decoded
    std::optional<uint32_t> m_codePage;          // "\ansicpgN"
    QHash<long long, uint32_t> m_fontCodePages;  // the fonts of the table with a character set of their own
    long long m_definedFont = -1;               // the font the table is defining
    QByteArray m_bytes;                         // "\'hh" bytes not yet decoded
    bool m_leadPending = false;                 // the last pending byte is a lead byte without its trail
    CRtfGroupStack m_groups;
    int m_fallbackLeft = 0;  // fallback characters still to pass over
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

bool StartsAsRtf(QStringView text)
{
    constexpr QStringView kSignature = u"{\\rtf";
    if (!text.startsWith(kSignature, Qt::CaseInsensitive))
        return false;
    if (text.size() == kSignature.size())
        return true;
    // Version 1, or no version at all: the control word ends without a number.
    const QChar next = text[kSignature.size()];
    return next == u'1' || !(next.isLetterOrNumber() || next == u'-');
}

qsizetype FilterRtf(const QString& input, QString& output)
{
    output.clear();
    if (!StartsAsRtf(input))
        return -1;
    CRtfFilter(input, output).Run();
    return output.size();
}

qsizetype FilterRtf(QByteArrayView file, uint32_t textCodePage, QString& output)
{
    output.clear();
    const QString input = QString::fromLatin1(file);
    if (!StartsAsRtf(input))
        return -1;
    CRtfFilter(input, textCodePage, output).Run();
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
