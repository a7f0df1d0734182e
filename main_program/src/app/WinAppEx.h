// The application base: the run's log file, the registry (QSettings) and its current section.
#pragma once

#include "LogWriter.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class CWinAppEx {
public:
    CWinAppEx();
    virtual ~CWinAppEx();
    CWinAppEx(const CWinAppEx&) = delete;
    CWinAppEx& operator=(const CWinAppEx&) = delete;

    // Appends one line for the record to the run's log file; nothing when the run has none.
    virtual void WriteLogLine(const CErrorMessage* record);
    const QString& LogPath() const { return m_logWriter.Path(); }

    // Temporary switch of the current section; pushes do not nest. 0, or -1 when a section is saved already
    // (push) or nothing is saved (pop).
    int32_t PushRegistrySection(const QString& name);
    int32_t PopRegistrySection();
    void SetRegistrySection(const QString& name) { m_section = name; }
    const QString& RegistrySection() const { return m_section; }

    // Values below the current section.
    QVariant GetSectionValue(const QString& entry, const QVariant& defaultValue = {}) const;
    void WriteSectionValue(const QString& entry, const QVariant& value);
    int GetSectionInt(const QString& entry, int defaultValue) const;

    QSettings& Settings() { return *m_settings; }
    // Why the settings file could not be read at start, empty when it could (or did not exist yet); and where
    // it was then kept, before anything was written over it (empty when no copy was needed or could be made).
    const QString& SettingsProblem() const { return m_settingsProblem; }
    const QString& SettingsKeptAs() const { return m_settingsKeptAs; }
    // Writes the settings file and keeps it private to the user.
    void SyncSettings();

protected:
    CLogWriter m_logWriter;

private:
    QString Key(const QString& entry) const;
    void KeepUnreadableSettings();

    std::unique_ptr<QSettings> m_settings;
    QString m_settingsProblem;
    QString m_settingsKeptAs;
    QString m_section;
    std::optional<QString> m_savedSection;  // the section before the last push; empty when nothing is pushed
};
