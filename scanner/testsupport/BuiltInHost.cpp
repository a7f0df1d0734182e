/*
 * Hosts a CFileParser over the built-in parsers inside a ScannerSandbox, so tests can write files
 * into the sandbox's data folder and open sessions on them. The constructor gives the parser the
 * sandbox's state, its temporary and plug-in folders, and the MakeBuiltInParsers factory, then
 * sets the run state to 1. Open maps a parser number to a name, and through the sandbox to a
 * parser index. Text and Find turn session calls into plain results.
 */
#include "BuiltInHost.h"

#include "ZipBuilder.h"

#include "qzcatalog/BuiltInParsers.h"
#include "qzshared/QzStatus.h"

#include <QDir>
#include <QFile>

#include <array>
#include <vector>

namespace {

// Indexed by the parser number passed to Open, so this order fixes which number picks which
// parser. For example, 9 is the Excel parser and 0 the ZIP one.
const std::array<const char*, 13> kParserNames{
    "ZIP Archive Input Parser",     "RAR Archive Input Parser",   "CAB Archive Input Parser",
    "Icon Input Parser",            "Plain Text Input Parser",    "Image Input Parser",
    "HTML Input Parser",            "RichText Input Parser",      "Adobe Acrobat Input Parser",
    "Microsoft Excel Input Parser", "Microsoft Word Text Parser", "MP3 Input Parser",
    "Flash Input Parser",
};

} // namespace

// m_sandbox is declared before m_parser, so it is built first and its state and folders exist when
// the parser takes pointers and paths from it.
BuiltInHost::BuiltInHost()
    : m_parser(std::make_unique<CFileParser>(&m_sandbox.State(), m_sandbox.TmpFolder(), m_sandbox.PlugInFolder(),
                                             &MakeBuiltInParsers))
{
    m_sandbox.State().runState = 1;
}

QString BuiltInHost::Write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_sandbox.DataFolder() + name;
    WriteTestFile(path, bytes);
    return path;
}

int32_t BuiltInHost::Open(uint32_t parserNumber, const QString& path, int32_t* session)
{
    // at() throws std::out_of_range for parser numbers of 13 or more.
    const int index = m_sandbox.ParserIndex(QString::fromLatin1(kParserNames.at(parserNumber)));
    return m_parser->OpenSession(path, session, index);
}

QStringList BuiltInHost::TempFiles() const
{
    return QDir(m_sandbox.TmpFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString BuiltInHost::Text(int32_t session, int32_t index)
{
    int32_t length = 0;
    if (m_parser->GetTextInfo(session, index, &length) != QZ_S_OK)
        return QString();
    // The buffer has room for length plus one slot, filled with '#'. Only the first `delivered`
    // characters become the returned text.
    std::vector<char16_t> buffer(size_t(length) + 1, u'#');
    int32_t delivered = 0;
    if (m_parser->GetTextFirst(session, index, buffer.data(), length, &delivered) != QZ_S_OK)
        return QString();
    return QString::fromUtf16(buffer.data(), delivered);
}

BuiltInHost::Listed BuiltInHost::Find(int32_t session, QZ_ARCHIVE_INFO& record, bool first)
{
    const int32_t status = first ? m_parser->FindFirst(session, &record) : m_parser->FindNext(session, &record);
    // The name and folder flag are read from the record whatever the status, so on failure they
    // reflect whatever the record held.
    return {status, QString::fromUtf16(record.name), record.isFolder != 0};
}

QByteArray ReadTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
