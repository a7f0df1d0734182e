// What the Output list and the log say of a settings file that cannot be read and of the copy kept of it before
// new settings are written over it.
#pragma once

#include <QString>

// A warning to the Output list and the log: the file at path cannot be read for the reason, what is used in its
// place (the sentence instead), and that a copy of the file is kept beside it before anything is written over
// it. Nothing for an empty reason (a file that was read, or one that does not exist yet). While there is no
// Output list the warning goes to the log alone.
void TellUnreadableSettingsFile(const QString& path, const QString& reason, const QString& instead);
// A warning to the Output list and the log naming where the unreadable file at path was kept before it was
// written over. Nothing when copy is empty (no copy was needed).
void TellKeptSettingsCopy(const QString& path, const QString& copy);
