// A plug-in parser library for the tests, built in variants by compile definitions:
//   TESTPLUGIN_NO_INFO       no GetPlugInInfo export
//   TESTPLUGIN_REFUSE        GetPlugInInfo hands over a notice and refuses the library
//   TESTPLUGIN_THROW_INFO    GetPlugInInfo throws
//   TESTPLUGIN_BAD_RECORDS   six parsers, of which only the last is fit to register
//   TESTPLUGIN_TXT200        one parser declaring "txt" (text) at priority 200
// The base variant has two parsers: "tst" text and alias, and "tpk" archive. A session's behaviour follows the
// lines of the opened file:
//   password:<text>   the open needs that password        encrypted    the open reports an encrypted file
//   fail-open         the open fails                      throw-open   the open throws
//   fail-close        the first close fails               throw-text   GetTextCount throws
//   alias:<text>      the alias                           text:<text>  one text each
//   overreport        GetTextFirst reports more than room negative-length  GetTextInfo gives -1
//   entry:<name>      one archive entry each              long-entry   an entry whose name fills the field
//   image             one icon picture
#include "qzcatalog/PlugInAbi.h"
#include "qzshared/Icon.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <stdexcept>

namespace {

// One session's data: the opened file's non-empty lines, the text and entry lines gathered from
// them, and the archive cursor. closeFailed makes "fail-close" fail only once.
struct SessionState {
    QStringList lines;
    QStringList texts;
    QStringList entries;
    int nextEntry = 0;
    bool closeFailed = false;
};

// parserState holds the pointer stored by OpenPlugInSession. It is valid only between a successful
// open and the close that deletes it.
SessionState* stateOf(QZ_PARSER_SESSION* session)
{
    return reinterpret_cast<SessionState*>(session->parserState);
}

// Matches a whole line, so "image" does not match "images".
bool has(QZ_PARSER_SESSION* session, const char* line)
{
    return stateOf(session)->lines.contains(QLatin1String(line));
}

// The first line starting with "key:" gives the rest of that line, so "password:abc" yields "abc".
// With no such line it returns an empty string, which the open treats as no password required.
QString valueOf(const SessionState& state, const QString& key)
{
    for (const QString& line : state.lines)
        if (line.startsWith(key + QLatin1Char(':')))
            return line.mid(key.size() + 1);
    return {};
}

// Widens each byte of text to one UTF-16 unit and zeroes the rest of the field. A text of N or
// more characters fills every unit and leaves no terminator.
template <size_t N>
void fill(char16_t (&target)[N], const char* text)
{
    for (size_t i = 0; i < N; ++i)
        target[i] = i < std::strlen(text) ? char16_t(text[i]) : 0;
}

// A zeroed malloc table of count extension entries.
QZ_PARSER_EXTENSION* extensions(int count)
{
    // calloc zeroes the table, so any field not written reads as an empty text or zero.
    return static_cast<QZ_PARSER_EXTENSION*>(std::calloc(size_t(count), sizeof(QZ_PARSER_EXTENSION)));
}

void describe(QZ_PARSER_EXTENSION& entry, const char* extension, uint32_t categories, int32_t priority, int32_t icon,
              const char* description)
{
    fill(entry.extension, extension);
    entry.categories = categories;
    entry.priority = priority;
    entry.icon = icon;
    fill(entry.description, description);
}

// guid and name are copies made by qz_strdup16, and the version is always 1.2. A count of 0 leaves
// the table null, which the "no table" case relies on.
void head(QZ_PARSER_INFO* parser, const char16_t* guid, const char16_t* name, int count)
{
    parser->guid = qz_strdup16(guid);
    parser->name = qz_strdup16(name);
    parser->majorVersion = 1;
    parser->minorVersion = 2;
    parser->extensionCount = count;
    parser->extensions = count > 0 ? extensions(count) : nullptr;
}

// Returns false once the cursor has passed the last entry. The memset terminates short names,
// while "<long>" fills every unit with 'x' and leaves none. size is the name's length in UTF-16
// units, and position is the entry's 1-based number.
bool fillEntry(SessionState& state, QZ_ARCHIVE_INFO* entry)
{
    if (state.nextEntry >= state.entries.size())
        return false;
    const QString name = state.entries.at(state.nextEntry++);
    std::memset(entry->name, 0, sizeof(entry->name));
    if (name == QLatin1String("<long>")) {
        for (char16_t& unit : entry->name)
            unit = u'x';
    } else {
        std::memcpy(entry->name, name.utf16(), sizeof(char16_t) * size_t(name.size()));
    }
    entry->isFolder = 0;
    entry->size = uint32_t(name.size());
    entry->position = uint32_t(state.nextEntry);
    return true;
}

} // namespace

#ifndef TESTPLUGIN_NO_INFO
// Depending on the variant, this throws, refuses with 0x80004005, or reports 6, 1 or 2 parsers.
QZ_PLUGIN_EXPORT int32_t GetPlugInInfo(QZ_PLUGIN_INFO* plugIn, int32_t* parserCount)
{
#if defined(TESTPLUGIN_THROW_INFO)
    (void)plugIn;
    (void)parserCount;
    throw std::runtime_error("no information");
#else
    // The notice is set before the refusing variant returns, so a refused library has still handed
    // over a block.
    plugIn->notice = qz_strdup16(u"Test plug-in notice");
    plugIn->number = 7;
#if defined(TESTPLUGIN_REFUSE)
    *parserCount = 1;
    return int32_t(0x80004005u);
#elif defined(TESTPLUGIN_BAD_RECORDS)
    *parserCount = 6;
#elif defined(TESTPLUGIN_TXT200)
    *parserCount = 1;
#else
    *parserCount = 2;
#endif
    return 0;
#endif
}
#endif

QZ_PLUGIN_EXPORT int32_t GetParserInfo(int32_t number, QZ_PARSER_INFO* parser)
{
#if defined(TESTPLUGIN_BAD_RECORDS)
    switch (number) {
    // Only the name is set; guid stays null.
    case 0:  // no GUID
        parser->name = qz_strdup16(u"No GUID");
        return 0;
    case 1:  // a negative count
        head(parser, u"BAD-1", u"Negative count", 0);
        parser->extensionCount = -1;
        return 0;
    case 2:  // a count without a table
        head(parser, u"BAD-2", u"No table", 0);
        parser->extensionCount = 3;
        return 0;
    // The GUID, name and table are allocated before the throw, so the caller gets a half-filled
    // record.
    case 3:
        head(parser, u"BAD-3", u"Throws", 1);
        throw std::runtime_error("no parser");
    case 4:  // refused after handing over its blocks
        head(parser, u"BAD-4", u"Refused", 1);
        return int32_t(0x80004005u);
    // Number 5 is the only fit parser. describe cuts the twelve letters to the field's length, and
    // the 'd' loop leaves the description with no terminator.
    default:  // fit, but with texts that fill their fields and unknown category bits
        head(parser, u"GOOD-5", u"Unterminated", 1);
        describe(parser->extensions[0], "abcdefghijkl", 0x100 | QZ_CATEGORY_TEXT, 50, 23017, "");
        for (char16_t& unit : parser->extensions[0].description)
            unit = u'd';
        return 0;
    }
#elif defined(TESTPLUGIN_TXT200)
    (void)number;
    // The number is ignored because this variant declares just one parser.
    head(parser, u"TXT-200", u"Priority text parser", 1);
    describe(parser->extensions[0], "txt", QZ_CATEGORY_TEXT, 200, 23017, "Text file");
    return 0;
#else
    // Any number other than 0 gives the archive parser.
    if (number == 0) {
        head(parser, u"TEST-TEXT", u"Test Text Parser", 1);
        describe(parser->extensions[0], "tst", QZ_CATEGORY_TEXT | QZ_CATEGORY_ALIAS, 100, 23017, "Test file");
    } else {
        head(parser, u"TEST-ARCHIVE", u"Test Archive Parser", 1);
        describe(parser->extensions[0], "tpk", QZ_CATEGORY_ARCHIVE, 100, 32532, "Test package");
    }
    return 0;
#endif
}

QZ_PLUGIN_EXPORT int32_t OpenPlugInSession(int32_t, QZ_PARSER_SESSION* session)
{
    QFile file(QString::fromUtf16(session->fileName));
    if (!file.open(QIODevice::ReadOnly))
        return int32_t(0x80004005u);
    auto* state = new SessionState;
    // Empty lines are dropped, so a trailing newline adds nothing.
    state->lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : state->lines) {
        if (line.startsWith(QLatin1String("text:")))
            state->texts.append(line.mid(5));
        else if (line.startsWith(QLatin1String("entry:")))
            state->entries.append(line.mid(6));
        else if (line == QLatin1String("long-entry"))
            state->entries.append(QStringLiteral("<long>"));
    }
    const QString password = valueOf(*state, QStringLiteral("password"));
    int32_t status = 0;
    // Tested first, so "throw-open" wins over every other failing line. The state is freed before
    // the throw.
    if (state->lines.contains(QLatin1String("throw-open"))) {
        delete state;
        throw std::runtime_error("cannot open");
    }
    if (state->lines.contains(QLatin1String("fail-open")))
        status = int32_t(0x80004005u);
    else if (state->lines.contains(QLatin1String("encrypted")))
        status = QZ_PLUGIN_ENCRYPTED;
    else if (!password.isEmpty() && password != QString::fromUtf16(session->settings->password))
        status = QZ_PLUGIN_PASSWORD;
    // On any failure the state is freed and parserState is left as it was.
    if (status != 0) {
        delete state;
        return status;
    }
    session->parserState = reinterpret_cast<intptr_t>(state);
    return 0;
}

QZ_PLUGIN_EXPORT int32_t ClosePlugInSession(int32_t, QZ_PARSER_SESSION* session)
{
    SessionState* state = stateOf(session);
    // The first close fails and keeps the state. A second close then succeeds and frees it.
    if (state->lines.contains(QLatin1String("fail-close")) && !state->closeFailed) {
        state->closeFailed = true;
        return int32_t(0x80004005u);
    }
    delete state;
    // Zeroing the field leaves no pointer to the freed state in the session.
    session->parserState = 0;
    return 0;
}

// The alias is handed over as a qz_strdup16 copy of the "alias:" line's text.
QZ_PLUGIN_EXPORT int32_t GetFileInfo(QZ_PARSER_SESSION* session, char16_t** alias)
{
    const QString text = valueOf(*stateOf(session), QStringLiteral("alias"));
    *alias = qz_strdup16(reinterpret_cast<const char16_t*>(text.utf16()));
    return 0;
}

QZ_PLUGIN_EXPORT int32_t GetTextCount(QZ_PARSER_SESSION* session, int32_t* count)
{
    if (has(session, "throw-text"))
        throw std::runtime_error("no texts");
    *count = int32_t(stateOf(session)->texts.size());
    return 0;
}

QZ_PLUGIN_EXPORT int32_t GetTextInfo(QZ_PARSER_SESSION* session, int32_t index, int32_t* length)
{
    const SessionState& state = *stateOf(session);
    // An index outside the "text:" lines fails with 0x80004005.
    if (index < 0 || index >= state.texts.size())
        return int32_t(0x80004005u);
    *length = has(session, "negative-length") ? -1 : int32_t(state.texts.at(index).size());
    return 0;
}

QZ_PLUGIN_EXPORT int32_t GetTextFirst(QZ_PARSER_SESSION* session, int32_t index, char16_t* buffer, int32_t room,
                                      int32_t* delivered)
{
    const SessionState& state = *stateOf(session);
    if (index < 0 || index >= state.texts.size())
        return int32_t(0x80004005u);
    const QString& text = state.texts.at(index);
    // At most room units are copied, with no terminator. For "hello" with room 3, "hel" is copied
    // and 3 is delivered, or 103 with "overreport".
    const int32_t units = std::min(room, int32_t(text.size()));
    std::memcpy(buffer, text.utf16(), sizeof(char16_t) * size_t(units));
    *delivered = has(session, "overreport") ? room + 100 : units;
    return 0;
}

QZ_PLUGIN_EXPORT int32_t GetImageCount(QZ_PARSER_SESSION* session, int32_t* count)
{
    *count = has(session, "image") ? 1 : 0;
    return 0;
}

// Reports a 32 by 32 icon for any index.
QZ_PLUGIN_EXPORT int32_t GetImageInfo(QZ_PARSER_SESSION*, int32_t, QZ_IMAGE_INFO* info)
{
    *info = QZ_IMAGE_INFO{QZ_IMAGE_ICON, 32, 32, 0};
    return 0;
}

QZ_PLUGIN_EXPORT int32_t GetImageThumbnail(QZ_PARSER_SESSION*, int32_t, QZ_THUMBNAIL* thumbnail)
{
    // The new icon is handed to the caller through thumbnail->icon.
    auto* icon = new CIcon;
    icon->AllocateBuffer(8, nullptr);
    thumbnail->kind = QZ_IMAGE_ICON;
    thumbnail->icon = icon;
    return 0;
}

QZ_PLUGIN_EXPORT int32_t FindFirst(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry)
{
    stateOf(session)->nextEntry = 0;
    // Resets the cursor, so each FindFirst starts over. A result of 1 means there are no more
    // entries.
    return fillEntry(*stateOf(session), entry) ? 0 : 1;
}

QZ_PLUGIN_EXPORT int32_t FindNext(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry)
{
    return fillEntry(*stateOf(session), entry) ? 0 : 1;
}

// Accepts every folder without changing anything.
QZ_PLUGIN_EXPORT int32_t ChangeDirectory(QZ_PARSER_SESSION*, const char16_t*)
{
    return 0;
}

QZ_PLUGIN_EXPORT int32_t Extract(QZ_PARSER_SESSION* session, const char16_t* entryName, const char16_t* target)
{
    const QString name = QString::fromUtf16(entryName);
    // "secret" reports an encrypted entry even when no line lists it.
    if (name == QLatin1String("secret"))
        return QZ_PLUGIN_ENCRYPTED;
    if (!stateOf(session)->entries.contains(name))
        return int32_t(0x80004005u);
    QFile file(QString::fromUtf16(target));
    if (!file.open(QIODevice::WriteOnly))
        return int32_t(0x80004005u);
    // The extracted file holds the entry's name in UTF-8. For an ASCII name such as "a.txt", that
    // is the 5 bytes the entry's size field reported.
    file.write(name.toUtf8());
    return 0;
}
