#include "ScanFixture.h"

#include "qzarchive/ArchiveVolume.h"
#include "qzarchive/VarData.h"
#include "qzcatalog/MetaDataBlob.h"
#include "qzcatalog/ScanServices.h"
#include "qzshared/Dib.h"
#include "qzshared/Icon.h"
#include "qzshared/QzStatus.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

QString Leaf(const QString& path)
{
    // Keeps what follows the last '/', so "Sub/b.txt" gives "b.txt"; with no '/' lastIndexOf is -1
    // and the whole string is kept.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

void CopyName(char16_t* target, const QString& text)
{
    // At most QZ_ARCHIVE_ENTRY_NAME_UNITS - 1 units are copied so the terminator always fits;
    // longer names are cut short.
    const qsizetype units = std::min<qsizetype>(text.size(), QZ_ARCHIVE_ENTRY_NAME_UNITS - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), units, target);
    target[units] = u'\0';
}

// One open file of a stand-in parser.
struct FakeSession {
    // The number passed to Open; the image getters check it to answer as an icon parser.
    uint32_t parser = 0;
    QString text;
    // Taken from the text after "pages=", and reported as the image count by non-icon parsers.
    int pages = 0;
    QJsonObject archive;
    QString folder;  // the archive's current folder, "" or ending with "/"
};

class FakeBuiltIns : public IBuiltInParsers {
public:
    // The log is held by reference, so it must outlive every parser set made from it.
    explicit FakeBuiltIns(FakeParserLog& log) : m_log(log) {}

    // Logs "number leaf password", trimmed, so an empty password leaves no trailing space: number
    // 7 opening ".../x.txt" logs "7 x.txt". The code page is stored before the file is read, so
    // even a failing open reports it.
    int32_t Open(uint32_t number, QZ_PARSER_SESSION* session) override
    {
        const QString path = QString::fromUtf16(session->fileName);
        const QString password = QString::fromUtf16(session->settings->password);
        {
            std::lock_guard lock(m_log.mutex);
            m_log.opens.append(QStringLiteral("%1 %2 %3").arg(number).arg(Leaf(path), password).trimmed());
        }
        m_log.codePage = session->settings->codePage;
        QFile file(path);
        // Every early return happens before release(), so the unique_ptr frees the session and
        // openSessions is not raised.
        if (!file.open(QIODevice::ReadOnly))
            return QZ_E_FAIL;
        const QByteArray bytes = file.readAll();
        auto open = std::make_unique<FakeSession>();
        open->parser = number;
        switch (number) {
        case kZipParser: {
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            // The archive must be a JSON object, the form FakeArchive::Bytes writes.
            if (!document.isObject())
                return QZ_E_FAIL;
            open->archive = document.object();
            const QString wanted = open->archive.value(QStringLiteral("openPassword")).toString();
            // The open password is checked here, once per open; an archive without one accepts any
            // password.
            if (!wanted.isEmpty() && wanted != password)
                return QZ_E_PASSWORD;
            break;
        }
        case kImageParser:
            if (!bytes.startsWith("pages="))
                return QZ_E_FAIL;
            // "pages=3" gives 3 pages; text that is not a number gives 0.
            open->pages = bytes.mid(6).trimmed().toInt();
            break;
        case kIconParser:
            break;
        case kTextParser:
        case kHtmlParser:
        case 7:
        case 8:
        case 9:
        case 10:
        case kMp3Parser:
            // The text's start steers the outcome: "FAIL" fails, "CANCEL" stores -1 in the run
            // state when the log has one and then fails, "ENCRYPTED" reports an encrypted file;
            // anything else becomes the session's text.
            if (bytes.startsWith("FAIL"))
                return QZ_E_FAIL;
            if (bytes.startsWith("CANCEL") && m_log.runState) {
                m_log.runState->store(-1);
                return QZ_E_FAIL;
            }
            if (bytes.startsWith("ENCRYPTED"))
                return QZ_E_FILE_ENCRYPTED;
            open->text = QString::fromUtf8(bytes);
            break;
        default:
            return QZ_E_FAIL;
        }
        // The session now belongs to parserState and Close deletes it; openSessions rises and
        // falls with them, so a test can check every Open was closed.
        session->parserState = reinterpret_cast<intptr_t>(open.release());
        ++m_log.openSessions;
        return QZ_S_OK;
    }
    int32_t Close(uint32_t, QZ_PARSER_SESSION* session) override
    {
        delete Of(session);
        --m_log.openSessions;
        return QZ_S_OK;
    }
    // The alias is the whole text, copied with its terminator into a malloc buffer.
    int32_t GetFileInfo(QZ_PARSER_SESSION* session, char16_t** alias) override
    {
        const QString& text = Of(session)->text;
        auto* copy = static_cast<char16_t*>(std::malloc(size_t(text.size() + 1) * sizeof(char16_t)));
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), text.size() + 1, copy);
        *alias = copy;
        return QZ_S_OK;
    }
    // An empty text counts as no text at all.
    int32_t GetTextCount(QZ_PARSER_SESSION* session, int32_t* count) override
    {
        *count = Of(session)->text.isEmpty() ? 0 : 1;
        return QZ_S_OK;
    }
    int32_t GetTextInfo(QZ_PARSER_SESSION* session, int32_t, int32_t* length) override
    {
        *length = int32_t(Of(session)->text.size());
        return QZ_S_OK;
    }
    int32_t GetTextFirst(QZ_PARSER_SESSION* session, int32_t, char16_t* buffer, int32_t room,
                         int32_t* delivered) override
    {
        // With room 10 and the text "SHORTER", GetTextInfo announces 7 but only 5 units are
        // delivered.
        const QString& text = Of(session)->text;
        // "SHORT" texts deliver less than they announced.
        const int32_t available = text.startsWith(QLatin1String("SHORT")) ? 5 : int32_t(text.size());
        *delivered = std::min(room, available);
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), *delivered, buffer);
        return QZ_S_OK;
    }
    int32_t GetImageCount(QZ_PARSER_SESSION* session, int32_t* count) override
    {
        *count = Of(session)->parser == kIconParser ? 1 : Of(session)->pages;
        return QZ_S_OK;
    }
    int32_t GetImageInfo(QZ_PARSER_SESSION* session, int32_t index, QZ_IMAGE_INFO* info) override
    {
        // Page index 2 is announced as 3 x 1 pixels, the same size its thumbnail gets; icons are
        // 16 x 16.
        const bool icon = Of(session)->parser == kIconParser;
        info->kind = icon ? QZ_IMAGE_ICON : QZ_IMAGE_PICTURE;
        info->width = icon ? 16 : index + 1;
        info->height = icon ? 16 : 1;
        return QZ_S_OK;
    }
    int32_t GetImageThumbnail(QZ_PARSER_SESSION* session, int32_t index, QZ_THUMBNAIL* thumbnail) override
    {
        if (Of(session)->parser == kIconParser) {
            // An icon thumbnail is a 12-byte buffer filled with the value 7.
            auto* icon = new CIcon;
            uint8_t* data = nullptr;
            icon->AllocateBuffer(12, &data);
            std::memset(data, 7, 12);
            thumbnail->kind = QZ_IMAGE_ICON;
            thumbnail->icon = icon;
            return QZ_S_OK;
        }
        // A picture of (index + 1) x 1 pixels tells which page was taken.
        QImage image(index + 1, 1, QImage::Format_RGB888);
        image.fill(Qt::red);
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        // The picture is encoded as BMP in memory and those bytes build the CDib; a failed Create
        // deletes the CDib and fails the call.
        image.save(&buffer, "BMP");
        auto* dib = new CDib;
        const qzDibInfo info{uint32_t(index + 1), 1, 24, 0};
        if (!dib->Create(bmp.constData(), uint32_t(bmp.size()), &info)) {
            delete dib;
            return QZ_E_FAIL;
        }
        thumbnail->kind = QZ_IMAGE_PICTURE;
        thumbnail->dib = dib;
        return QZ_S_OK;
    }
    int32_t ChangeDirectory(QZ_PARSER_SESSION* session, const char16_t* folder) override
    {
        // "d" becomes "d/" and "" stays the archive's root, so Find can use the folder as a plain
        // name prefix.
        QString name = QString::fromUtf16(folder);
        if (!name.isEmpty() && !name.endsWith(u'/'))
            name += u'/';
        Of(session)->folder = name;
        return QZ_S_OK;
    }
    int32_t FindFirst(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry) override { return Find(session, entry, 0); }
    int32_t FindNext(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry) override
    {
        // The cursor lives in the caller's entry: the search resumes after the position the last
        // find stored there.
        return Find(session, entry, int(entry->position) + 1);
    }
    // The entry password is checked on each extraction, apart from the open password; an unknown
    // name fails.
    int32_t Extract(QZ_PARSER_SESSION* session, const char16_t* entryName, const char16_t* target) override
    {
        const FakeSession* open = Of(session);
        const QString wanted = open->archive.value(QStringLiteral("entryPassword")).toString();
        if (!wanted.isEmpty() && wanted != QString::fromUtf16(session->settings->password))
            return QZ_E_PASSWORD;
        const QString name = QString::fromUtf16(entryName);
        for (const QJsonValue& value : open->archive.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject item = value.toObject();
            if (item.value(QStringLiteral("name")).toString() != name)
                continue;
            QFile file(QString::fromUtf16(target));
            if (!file.open(QIODevice::WriteOnly))
                return QZ_E_FAIL;
            file.write(QByteArray::fromBase64(item.value(QStringLiteral("data")).toString().toLatin1()));
            return QZ_S_OK;
        }
        return QZ_E_FAIL;
    }

private:
    // The FakeSession that Open stored in parserState.
    static FakeSession* Of(QZ_PARSER_SESSION* session) { return reinterpret_cast<FakeSession*>(session->parserState); }

    // Entries directly inside the current folder, from position start on.
    static int32_t Find(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry, int start)
    {
        const FakeSession* open = Of(session);
        const QJsonArray entries = open->archive.value(QStringLiteral("entries")).toArray();
        for (int i = start; i < entries.size(); ++i) {
            const QString name = entries[i].toObject().value(QStringLiteral("name")).toString();
            // Entries outside the current folder are skipped, and so is the folder's own entry.
            if (!name.startsWith(open->folder) || name == open->folder)
                continue;
            QString rest = name.mid(open->folder.size());
            const bool folder = rest.endsWith(u'/');
            if (folder)
                rest.chop(1);
            // Only direct children pass: in folder "d/", "d/x.txt" and "d/e/" are returned, while
            // "d/e/z.txt" is skipped.
            if (rest.contains(u'/'))
                continue;
            const QByteArray data =
                QByteArray::fromBase64(entries[i].toObject().value(QStringLiteral("data")).toString().toLatin1());
            entry->isFolder = folder ? 1 : 0;
            // The full path inside the archive is stored, not the part after the current folder.
            CopyName(entry->name, name);
            // Folders, names starting with '.' and other files each get their own attribute value.
            entry->attributes = folder ? 0x10 : (rest.startsWith(u'.') ? 0x22 : 0x20);
            entry->modifiedLow = 0x12345678;
            entry->modifiedHigh = 0x01D00000;
            entry->size = uint32_t(data.size());
            entry->position = uint32_t(i);
            return QZ_S_OK;
        }
        // Reached once no entry from start on lies directly in the current folder.
        return QZ_S_NO_MORE_ENTRIES;
    }

    FakeParserLog& m_log;
};

QString Hex(uint32_t value)
{
    // Lower-case hex without padding: 32 gives "0x20".
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

}  // namespace

FakeArchive& FakeArchive::Folder(const QString& path)
{
    // A trailing '/' is added so the entry reads as a folder in Find; returning *this lets calls
    // be chained.
    entries.append({path.endsWith(u'/') ? path : path + u'/', QByteArray()});
    return *this;
}

FakeArchive& FakeArchive::File(const QString& path, const QByteArray& data)
{
    entries.append({path, data});
    return *this;
}

// Writes both passwords, empty when unset, and each entry's data in base64, the layout that Open
// and Extract read back.
QByteArray FakeArchive::Bytes() const
{
    QJsonArray list;
    for (const auto& [name, data] : entries)
        list.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}});
    return QJsonDocument(QJsonObject{{QStringLiteral("openPassword"), openPassword},
                                     {QStringLiteral("entryPassword"), entryPassword},
                                     {QStringLiteral("entries"), list}})
        .toJson(QJsonDocument::Compact);
}

BuiltInParsersFactory FakeBuiltInParsers(FakeParserLog& log)
{
    // Each call builds new parsers that share the one log.
    return [&log](CParserHostBase&) { return std::make_unique<FakeBuiltIns>(log); };
}

// ---------------------------------------------------------------------------------------------------------------

void FakeJobSink::ScanStarted(bool countingPass)
{
    events.append(countingPass ? QStringLiteral("started counting") : QStringLiteral("started work"));
}

void FakeJobSink::ScanFolder(const QString& currentPath, const SScanCounters& counters)
{
    events.append(QStringLiteral("folder ") + currentPath);
    last = counters;
}

void FakeJobSink::ScanFile(const QString& filePath, const SScanCounters& counters)
{
    // Only work-pass files are listed; the counting pass updates the counters alone.
    if (!counters.counting)
        files.append(filePath);
    last = counters;
    // The test's hook runs after last is updated, on file calls only; the tests cancel and pause
    // the scan from here.
    if (onCounters)
        onCounters(counters);
}

void FakeJobSink::ScanRefresh(const QString&, const SScanCounters& counters)
{
    events.append(QStringLiteral("refresh"));
    last = counters;
}

bool FakeJobSink::AskPassword(const QString& itemPath)
{
    events.append(QStringLiteral("password ") + itemPath);
    // Answers are taken in order: an empty queue refuses, and an empty answer is used up as a
    // refusal; any other answer is added to the state's passwords.
    if (answers.isEmpty() || answers.first().isEmpty()) {
        if (!answers.isEmpty())
            answers.removeFirst();
        return false;
    }
    m_state->passwords.append(answers.takeFirst());
    return true;
}

void FakeJobSink::ScanFinished()
{
    events.append(QStringLiteral("finished"));
}

void FakeJobSink::CancelScan()
{
    events.append(QStringLiteral("cancel"));
    // pauseEvent is set as well, so a paused worker wakes up and sees the cancel.
    m_state->runState = -1;
    m_state->pauseEvent.Set();
}

void FakeJobSink::ScanStopped(const QString& reason)
{
    events.append(QStringLiteral("stopped ") + reason);
}

void FakeJobSink::ScanEnded()
{
    ++ended;
    eventsWhenEnded = events.size();
    // The tests expect this to be false, because the worker ends before its done event is set.
    doneWhenEnded = m_state->doneEvent.IsSet();
}

// ---------------------------------------------------------------------------------------------------------------

ScanTest::ScanTest()
{
    SSettingsEntryPoints entryPoints;
    // Opening the job window only hands the sink to the shared state; 0 lets the scan start, while
    // the failing-start test's 1 makes Start fail.
    entryPoints.createJobWindow = [this](void* state) {
        static_cast<QZ_SHARED_PARSER*>(state)->jobSink = &m_sink;
        return 0;
    };
    m_entryPoints = std::make_unique<ScopedSettingsEntryPoints>(std::move(entryPoints));
    SetErrorMessageReceiver(&m_receiver, [this](const CErrorMessage& message) { m_messages.append(message); });
    SetLogLineWriter([this](const CErrorMessage& message) {
        // Log lines are appended under a mutex because the writer may run outside the test's
        // thread.
        std::lock_guard lock(m_logMutex);
        m_logLines.append(message.Text());
    });
}

ScanTest::~ScanTest()
{
    // The hooks are removed before the lists their lambdas append to are destroyed.
    SetLogLineWriter({});
    ClearErrorMessageReceiver();
    delete m_job.volume;
}

void ScanTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // The source path ends in "/", while the job's root below has none.
    m_source = m_dir.path() + QStringLiteral("/source/");
    ASSERT_TRUE(QDir().mkpath(m_source));
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/catalog")));
    ASSERT_EQ(m_catalog.SetConnection(QZ_CONNECTION_DIRECTORY, m_dir.path() + QStringLiteral("/catalog")), QZ_S_OK);
    NewVolume();
    m_job.imageName = QStringLiteral("Disk");
    m_job.sourceRootPath = m_dir.path() + QStringLiteral("/source");
    m_statePtr = &State();
    // The fake parsers are used only when Start finds m_fakeServices set.
    m_services.builtInParsers = FakeBuiltInParsers(m_parsers);
}

void ScanTest::NewVolume(int32_t mode)
{
    // Any previous volume is deleted before a fresh one of the same name is made.
    delete std::exchange(m_job.volume, nullptr);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Disk"));
    ASSERT_EQ(m_catalog.CreateVolume(&info, &m_job.volume, mode), QZ_S_OK);
    // Destroying a temporary volume commits it over the volume of its name that its tests made before.
    if (mode != QZ_VOLUME_FILE) {
        ASSERT_EQ(m_job.volume->AllowReplacing(info.Name()), QZ_S_OK);
    }
}

void ScanTest::MakeFolder(const QString& relative) const
{
    ASSERT_TRUE(QDir().mkpath(m_source + relative));
}

void ScanTest::WriteFile(const QString& relative, const QByteArray& bytes) const
{
    const QString path = m_source + relative;
    // Parent folders are made first, so nested paths like "Sub/b.txt" work.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int32_t ScanTest::Start()
{
    m_statePtr = &State();
    // Each call appends a copy of the current rule and selects it, so the table grows by one per
    // Start.
    State().rules.push_back(std::make_unique<QZ_PROFILE>(m_rule));
    State().ruleIndex = int32_t(State().rules.size() - 1);
    if (m_fakeServices)
        Scanner().SetScanServices(m_services);
    // Parse only starts the scan; WaitForEnd waits for its done event.
    return Scanner().Parse(&m_job);
}

void ScanTest::WaitForEnd()
{
    // Events are pumped every 5 ms so work posted to this thread can run while the worker
    // finishes; the last call handles anything posted just before the done event was set.
    while (!State().doneEvent.WaitFor(std::chrono::milliseconds(5)))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QStringList ScanTest::Tree()
{
    // The job's volume is released first, as the note in NewVolume explains for temporary volumes;
    // afterwards m_job.volume is null until NewVolume runs again.
    delete std::exchange(m_job.volume, nullptr);
    CArchiveVolume* volume = nullptr;
    if (m_catalog.OpenVolume(QStringLiteral("Disk"), &volume) != QZ_S_OK)
        return {QStringLiteral("no volume")};
    QStringList lines;
    ReadFolder(*volume, QString(), lines);
    delete volume;
    return lines;
}

void ScanTest::ReadFolder(CArchiveVolume& volume, const QString& prefix, QStringList& lines)
{
    // A folder gives a line and a "<name>" placeholder; subfolders are read after this folder's
    // walk ends, so OpenFolder never interrupts FindFirst/FindNext.
    constexpr uint32_t kMask = QZ_FIELD_NAME | QZ_FIELD_ALIAS | QZ_FIELD_ATTRIBUTES | QZ_FIELD_SIZE;
    QStringList folders;
    for (int32_t found = volume.FindFirst(); found == QZ_S_OK; found = volume.FindNext()) {
        CArchiveFolderItem item;
        volume.GetFolderItemInfo(&item, kMask, nullptr);
        if (item.attributes & QZ_ATTR_FOLDER) {
            lines.append(QStringLiteral("%1%2\\ %3").arg(prefix, item.Name(), Hex(item.attributes)));
            folders.append(item.Name());
            lines.append(QStringLiteral("<%1>").arg(item.Name()));  // replaced by the folder's contents below
            continue;
        }
        QString line = QStringLiteral("%1%2 %3 %4").arg(prefix, item.Name(), Hex(item.attributes)).arg(item.size);
        if (!item.Alias().isEmpty())
            line += QStringLiteral(" [%1]").arg(item.Alias());
        lines.append(line);
        // Each item's stored values follow it on indented lines, and an unreadable value keeps its
        // place as "unreadable".
        for (int32_t data = volume.GetFirstFolderItemData(); data == QZ_S_OK; data = volume.GetNextFolderItemData()) {
            CVarData* value = nullptr;
            if (volume.GetFolderItemData(&value) != QZ_S_OK) {
                lines.append(QStringLiteral("  unreadable"));
                continue;
            }
            QString text;
            CDib* dib = nullptr;
            CIcon* icon = nullptr;
            switch (value->GetType()) {
            case QZ_VAR_TEXT:
                value->GetData(text);
                lines.append(QStringLiteral("  text ") + text);
                break;
            case QZ_VAR_THUMBNAIL:
                value->GetData(&dib);
                lines.append(QStringLiteral("  thumbnail %1x%2").arg(dib->ToImage().width()).arg(dib->ToImage().height()));
                break;
            case QZ_VAR_ICON:
                value->GetData(&icon);
                lines.append(QStringLiteral("  icon %1 bytes").arg(icon->GetSize()));
                break;
            case QZ_VAR_BLOCK: {
                // A metadata blob shows its values too.
                uint8_t* block = nullptr;
                value->GetData(&block);
                CMetaData::GetMetaDataText(block, value->GetSize(), text);
                lines.append(QStringLiteral("  block %1 bytes").arg(value->GetSize())
                             + (text.isEmpty() ? QString() : QStringLiteral(": ") + text));
                break;
            }
            default:
                lines.append(QStringLiteral("  type %1").arg(value->GetType()));
            }
        }
    }
    for (const QString& folder : folders) {
        QStringList inner;
        if (volume.OpenFolder(folder) == QZ_S_OK) {
            ReadFolder(volume, prefix + folder + u'\\', inner);
            // ".." returns to the parent so the next folder opens from the same place.
            volume.OpenFolder(QStringLiteral(".."));
        }
        const qsizetype at = lines.indexOf(QStringLiteral("<%1>").arg(folder));
        // The placeholder is swapped for the folder's lines in place; a folder that cannot be
        // opened leaves nothing.
        lines.remove(at);
        for (qsizetype i = 0; i < inner.size(); ++i)
            lines.insert(at + i, inner[i]);
    }
}

// Filters by message type, an exact match.
QStringList ScanTest::Messages(int32_t type) const
{
    QStringList texts;
    for (const CErrorMessage& message : m_messages)
        if (message.type == type)
            texts.append(message.Text());
    return texts;
}

// Filters by destination bits, so a message for both list and log appears in both results.
QStringList ScanTest::MessagesTo(uint16_t destination) const
{
    QStringList texts;
    for (const CErrorMessage& message : m_messages)
        if (message.flags & destination)
            texts.append(message.Text());
    return texts;
}

QStringList ScanTest::TempFiles() const
{
    // Hidden and system files are listed too, so no leftover temporary file escapes the check.
    return QDir(m_sandbox.TmpFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
