// Runs the tests' PostgreSQL script (scripts/postgres-for-tests.sh), for the tests that start, stop and pause a
// server of their own.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the script with its arguments (a command and a server folder); true when it succeeded, with what it
// printed in output (may be null).
inline bool RunPostgreSQLScript(const QStringList& arguments, QString* output = nullptr)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("bash"), QStringList{QStringLiteral(VELKOR_POSTGRESQL_SCRIPT)} + arguments);
    if (!script.waitForFinished(180000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed();
    return true;
}
