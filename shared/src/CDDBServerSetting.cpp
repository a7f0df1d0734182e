#include "qzshared/CDDBServerSetting.h"

#include <QRegularExpression>
#include <QSettings>

namespace {

const QString kHostKey = QStringLiteral("CDDB/Host");
const QString kPortKey = QStringLiteral("CDDB/Port");

const QString kOrganisation = QStringLiteral("Harrowen");
const QString kApplication = QStringLiteral("Velkor 2.0");

bool IsPort(int port)
{
    return port >= 1 && port <= 65535;
}

}  // namespace

QString DefaultCddbHost()
{
    return QStringLiteral("gnudb.gnudb.org");
}

bool IsCddbHostName(const QString& host)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9.-]+$"));
    return host.size() <= QZ_CDDB_HOST_MAX && pattern.match(host).hasMatch();
}

CCDDBSite ReadCddbServer()
{
    const QSettings registry(kOrganisation, kApplication);
    CCDDBSite site(true);
    const QString host = registry.value(kHostKey).toString();
    site.host = IsCddbHostName(host) ? host : DefaultCddbHost();
    bool isNumber = false;
    const int port = registry.value(kPortKey).toString().toInt(&isNumber);
    site.port = isNumber && IsPort(port) ? port : QZ_CDDB_DEFAULT_PORT;
    return site;
}

bool WriteCddbServer(const QString& host, int port)
{
    if (!IsCddbHostName(host) || !IsPort(port))
        return false;
    QSettings registry(kOrganisation, kApplication);
    registry.setValue(kHostKey, host);
    registry.setValue(kPortKey, port);
    registry.sync();
    return registry.status() == QSettings::NoError;
}
