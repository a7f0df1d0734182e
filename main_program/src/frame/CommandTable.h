// Every command of the main program: its text, its keys and how its menu item shows its state.
#pragma once

#include <QList>
#include <QString>

enum class CommandStyle { Plain, Check, Radio };

struct SCommandInfo {
    int id;
    QString text;          // menu text with "&" marks; empty for keys that no command serves
    QStringList shortcuts; // in QKeySequence's portable text
    CommandStyle style = CommandStyle::Plain;
};

const QList<SCommandInfo>& CommandTable();
