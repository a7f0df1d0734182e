#include "qzcatalog/KelParser.h"

#include "qzcatalog/MetaDataBlob.h"
#include "qzcatalog/SettingsEntryPoints.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

int32_t StorePath(QString& member, const QString& path)
{
    if (path.isNull())
        return QZ_E_INVALIDARG;
    member = path;
    return QZ_S_OK;
}

// A missing path gives false. A regular file that its owner may not write becomes writable for the owner
// (the Linux form of clearing the read-only attribute; "hidden" is part of the name and has nothing to clear).
bool PrepareForDelete(const QByteArray& name)
{
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    if (S_ISREG(status.st_mode) && !(status.st_mode & S_IWUSR))
        ::chmod(name.constData(), (status.st_mode & 07777) | S_IWUSR);
    return true;
}

}  // namespace

CKelParser::CKelParser(const IIconGroupSource& iconGroups)
    : m_state(std::make_unique<QZ_SHARED_PARSER>()), m_iconGroups(iconGroups), m_icons(iconGroups),
      m_services(RealScanServices())
{
    m_state->dataFolder = QDir::tempPath() + QLatin1Char('/');
}

CKelParser::~CKelParser()
{
    JoinWorker(true);
    // A job window still open keeps a pointer to the state block: it goes first (this is the UI thread).
    delete m_state->jobWindow.data();
}

int32_t CKelParser::SetPlugInPath(const QString& path)
{
    return StorePath(m_plugInPath, path);
}

int32_t CKelParser::SetTmpFilePath(const QString& path)
{
    return StorePath(m_tmpPath, path);
}

int32_t CKelParser::SetDataFilePath(const QString& path)
{
    return StorePath(m_dataPath, path);
}

int32_t CKelParser::SetMsgParams(QObject* receiver, CParserParam* job)
{
    m_state->endNoticeReceiver = receiver;
    m_state->endNoticeJob = job;
    return QZ_S_OK;
}

int32_t CKelParser::SetupParsers()
{
    return SettingsEntryPoints().setupParsers(m_state.get(), nullptr);
}

int32_t CKelParser::SetupProfiles()
{
    return SettingsEntryPoints().setupProfiles(m_state.get(), nullptr);
}

int32_t CKelParser::SetupFind(QZ_SHARED_FIND* find)
{
    if (!find)
        return QZ_E_INVALIDARG;
    // Clears the record's pointer however the dialog ends; an exception goes on to the caller.
    struct FindRecordScope {
        QZ_SHARED_PARSER& state;
        ~FindRecordScope() { state.findRecord = nullptr; }
    } scope{*m_state};
    m_state->findRecord = find;
    return SettingsEntryPoints().setupFind(m_state.get(), nullptr);
}

int32_t CKelParser::GetMetaDataText(const void* blob, uint32_t bytes, QString& text)
{
    return CMetaData::GetMetaDataText(blob, bytes, text);
}

CKelParserExternal* CKelParser::GetPtrToKelParserExternal()
{
    return this;
}

QZ_SHARED_PARSER* CKelParser::GetSharedParser() const
{
    return m_state.get();
}

int32_t CKelParser::GetIconForExtension(const QString& extension, int* index16, QImage* icon16, int* index32,
                                        QImage* icon32, int* index48, QImage* icon48)
{
    return m_icons.GetIconForExtension(*m_state, extension, index16, icon16, index32, icon32, index48, icon48);
}

int32_t CKelParser::ClearEnumerationIconOffsets(QZE_IconType iconType)
{
    return m_icons.ClearEnumerationIconOffsets(iconType);
}

int32_t CKelParser::DeleteFileXXX(const QString& path, int tries, std::chrono::milliseconds wait)
{
    const QByteArray name = QFile::encodeName(path);
    if (!PrepareForDelete(name))
        return 1;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (::unlink(name.constData()) == 0)
            return 1;
        if (attempt < tries)
            std::this_thread::sleep_for(wait);
    }
    CErrorMessage message;
    message.type = QZ_MSG_INFORMATION;
    message.code = 0;
    message.flags = QZ_MSG_TO_LIST;
    message.bringIntoView = 1;
    message.SetText(QStringLiteral("Cannot delete temporary file: '%1'").arg(path));
    SendErrorMessage(&message);
    return 0;
}
