// A second program on an SQLite catalogue, for the tests that need two processes (open-file-description locks
// and the holders of a file are seen across processes):
//   DbSecondProgram <database file> clean-up   the start-up clean-up of volumes being made, then an open:
//                                               prints "opened", or "refused: <reason>"
//   DbSecondProgram <database file> check      prints "integrity: <PRAGMA integrity_check>", then the names
//                                               of the listed volumes and of all folders below volume roots:
//                                               "volumes: <a,b>", "folders: <c,d>"
#include "qzarchive/ADODatabase.h"
#include "qzarchive/ArchiveCatalog.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

QString Column(CADODatabase* database, const QString& sql)
{
    CADORecordset rows;
    if (!rows.Open(database, sql))
        return QStringLiteral("failed: ") + database->LastError();
    QStringList values;
    for (QString value; !rows.IsEOF(); rows.MoveNext()) {
        if (rows.GetFieldValue(QStringLiteral("v"), value))
            values.append(value);
    }
    return values.join(u',');
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=%1").arg(arguments.at(1));
    QTextStream out(stdout);
    if (arguments.at(2) == QLatin1String("clean-up"))
        CArchiveCatalog::DiscardTemporaryDbVolumes(connection, QStringLiteral("Temporary volume"));
    CADODatabase database;
    if (!database.Open(connection)) {
        out << "refused: " << database.LastError() << '\n';
        return 0;
    }
    if (arguments.at(2) == QLatin1String("clean-up")) {
        out << "opened\n";
        return 0;
    }
    out << "integrity: "
        << Column(&database, QStringLiteral("SELECT integrity_check AS v FROM pragma_integrity_check()")) << '\n';
    out << "volumes: "
        << Column(&database, QStringLiteral("SELECT txtVolumeName AS v FROM tblVolumes "
                                            "WHERE nVolumeType BETWEEN 1 AND 5 ORDER BY txtVolumeName"))
        << '\n';
    out << "folders: "
        << Column(&database,
                  QStringLiteral("SELECT strName AS v FROM tblFolders WHERE idParentFolder <> -1 ORDER BY strName"))
        << '\n';
    return 0;
}
