#include "qzshared/CDDBServerSetting.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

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
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (host.isEmpty() || host.size() > QZ_CDDB_HOST_MAX)
        return false;
    const QStringList labels = host.split(u'.');
    return std::all_of(labels.cbegin(), labels.cend(),
                       [](const QString& part) { return label.match(part).hasMatch(); });
}

SCddbServerEntry ParseCddbServer(const QString& hostText, const QString& portText)
{
    SCddbServerEntry entry;
    entry.host = hostText.trimmed();
    QString port = portText.trimmed();
    const qsizetype colon = entry.host.indexOf(u':');
    if (colon >= 0) {
        port = entry.host.mid(colon + 1);
        entry.host.truncate(colon);
    }
    if (entry.host.isEmpty() && colon < 0)
        entry.host = DefaultCddbHost();
    if (!IsCddbHostName(entry.host)) {
        entry.problem = QStringLiteral("\"%1\" cannot be the CDDB server's host: a host is a name or address such as "
                                       "gnudb.gnudb.org or 192.168.1.5, made of letters, digits, \"-\" and dots, "
                                       "with a port after a colon if you like (host:8080).")
                            .arg(hostText.trimmed());
        return entry;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    entry.port = digits.match(port).hasMatch() ? port.toInt() : 0;
    if (!IsPort(entry.port)) {
        const QString rule = QStringLiteral("a port is a number from 1 to 65535.");
        entry.problem = port.isEmpty() ? QStringLiteral("The CDDB server's port is missing: ") + rule
                                       : QStringLiteral("\"%1\" cannot be the CDDB server's port: %2").arg(port, rule);
        entry.inPortField = colon < 0;
    }
    return entry;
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
