/*
 * Opens the user's settings at construction. If they exist but cannot be read, it records why and
 * keeps a copy before anything overwrites them. Values are read and written under a current
 * section prefix, which one push switches and one pop restores. Log lines go to the owned
 * CLogWriter, and the destructor syncs the settings.
 */
#include "WinAppEx.h"

#include "qzxml/XmlSettingsDocument.h"

#include <QFile>
#include <QFileInfo>

CWinAppEx::CWinAppEx()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0")))
{
    KeepUnreadableSettings();
}

void CWinAppEx::KeepUnreadableSettings()
{
    const QString path = m_settings->fileName();
    // A readable file, or no file yet, needs no copy.
    if (m_settings->status() == QSettings::NoError || !QFileInfo::exists(path))
        return;
    // The settings are written whole at the first sync, over whatever the file held: the copy comes first.
    m_settingsProblem = m_settings->status() == QSettings::FormatError
                            ? QStringLiteral("it is not a well-formed settings file")
                            : QStringLiteral("it cannot be read");
    QString error;
    m_settingsKeptAs = KeepUnreadableSettingsFile(path, error);
    // An empty path means the copy failed, so the reason is added to the problem text in place of
    // a kept location.
    if (m_settingsKeptAs.isEmpty())
        m_settingsProblem += QStringLiteral(", and no copy of it could be kept (%1)").arg(error);
}

CWinAppEx::~CWinAppEx()
{
    SyncSettings();
}

void CWinAppEx::WriteLogLine(const CErrorMessage* record)
{
    if (record)
        m_logWriter.WriteLine(*record);
}

int32_t CWinAppEx::PushRegistrySection(const QString& name)
{
    if (m_savedSection)
        return -1;
    m_savedSection = m_section;
    m_section = name;
    return 0;
}

int32_t CWinAppEx::PopRegistrySection()
{
    if (!m_savedSection)
        return -1;
    m_section = *m_savedSection;
    m_savedSection.reset();
    return 0;
}

QString CWinAppEx::Key(const QString& entry) const
{
    // With section "View" and entry "Mode" the key is "View/Mode"; an empty section leaves the
    // entry as the whole key.
    return m_section.isEmpty() ? entry : m_section + u'/' + entry;
}

QVariant CWinAppEx::GetSectionValue(const QString& entry, const QVariant& defaultValue) const
{
    return m_settings->value(Key(entry), defaultValue);
}

void CWinAppEx::WriteSectionValue(const QString& entry, const QVariant& value)
{
    m_settings->setValue(Key(entry), value);
}

int CWinAppEx::GetSectionInt(const QString& entry, int defaultValue) const
{
    bool ok = false;
    const int value = GetSectionValue(entry, defaultValue).toInt(&ok);
    // A stored value that does not convert, such as "abc", gives the default rather than 0.
    return ok ? value : defaultValue;
}

void CWinAppEx::SyncSettings()
{
    m_settings->sync();
    if (QFile::exists(m_settings->fileName()))
        QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
