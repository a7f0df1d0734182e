// One server command of the CDDB client: what goes into its request and how its answer is read.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cddb {

enum ReadMode : int {
    kWholeAnswer = 0,  // read up to the terminator
    kLineOrList = 1,   // read up to the terminator, or to the end of a first line whose code announces no list
    kSubmitAnswer = 2,
};

struct Command {
    Command(const char* commandName, const QString& commandArgument) : name(commandName), argument(commandArgument) {}

    const char* name = "";      // the command's name in diagnostics
    QString argument;           // the cmd value of a GET request
    int mode = kWholeAnswer;
    QString category;           // a category that goes into the request; null when none does
    QStringList headerValues;   // values in the POST header lines, checked before sending
    QByteArray headers;         // POST header lines, each ended with CR LF
    QByteArray body;            // null for a GET request
};

}  // namespace cddb
