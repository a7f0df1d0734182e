#include "qzshared/SettingsFileNotices.h"

#include "qzshared/ErrorMessage.h"

namespace {

// To the Output list and the log; while there is no Output list (before the main window is up, or after it is
// gone at the end) to the log alone, so that the warning is never lost.
void Warn(const QString& text)
{
    if (SendErrorMessage(text, QZ_MSG_WARNING, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG) != 0)
        SendErrorMessage(text, QZ_MSG_WARNING, 0, QZ_MSG_TO_LOG);
}

}  // namespace

void TellUnreadableSettingsFile(const QString& path, const QString& reason, const QString& instead)
{
    if (reason.isEmpty())
        return;
    Warn(QStringLiteral("The settings file \"%1\" cannot be read: %2 %3 The file is left as it is; before "
                        "anything is written over it, a copy of it is kept beside it.")
             .arg(path, AsSentence(reason), AsSentence(instead)));
}

void TellKeptSettingsCopy(const QString& path, const QString& copy)
{
    if (copy.isEmpty())
        return;
    Warn(QStringLiteral("The settings file \"%1\" could not be read, so it was kept as \"%2\" before the new "
                        "settings were written over it.")
             .arg(path, copy));
}
