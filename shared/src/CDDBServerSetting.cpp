/*
 * Checks and stores the CDDB server's host and port. ParseCddbServer splits what the user typed
 * into a host and a port and records the first rule the text breaks, with HostProblem holding the
 * host rules and IsCddbHostName asking them as a yes or no. ReadCddbServer and WriteCddbServer
 * keep the pair in QSettings under the same two keys. A read falls back to the default host or
 * QZ_CDDB_DEFAULT_PORT for any stored value that fails the checks, and a write is refused unless
 * both values pass.
 */
#include "qzshared/CDDBServerSetting.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace {

// Read and written by both ReadCddbServer and WriteCddbServer; the two must name the same keys for
// a written server to be read back.
const QString kHostKey = QStringLiteral("CDDB/Host");
const QString kPortKey = QStringLiteral("CDDB/Port");

// The settings scope, shared by the reader and the writer for the same reason as the keys.
const QString kOrganisation = QStringLiteral("Harrowen");
const QString kApplication = QStringLiteral("Velkor 2.0");

bool IsPort(int port)
{
    return port >= 1 && port <= 65535;
}

}  // namespace

// Used both when the host field is left empty and when the stored host fails the checks.
QString DefaultCddbHost()
{
    return QStringLiteral("gnudb.gnudb.org");
}

namespace {

// The general rule a host that is none of the special cases below breaks.
QString HostRule()
{
    return QStringLiteral("a host is a name or address such as gnudb.gnudb.org or 192.168.1.5, made of letters, "
                          "digits, \"-\" and dots, with a port after a colon if you like (host:8080).");
}

QString HostRefusal(const QString& shown, const QString& reason)
{
    return QStringLiteral("\"%1\" cannot be the CDDB server's host: %2").arg(shown, reason);
}

bool HoldsControlCharacter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Whether the name is a dotted address in numbers: its last part is all digits, as no top-level domain is.
bool IsNumericAddress(const QStringList& labels)
{
    // Example: "example.123" counts as numeric and is then refused unless it is a valid four-part
    // address.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    return digits.match(labels.last()).hasMatch();
}

// Four parts from 0 to 255 without leading zeros, which some resolvers would read as octal.
bool IsIpv4Address(const QStringList& labels)
{
    // "0" passes, "010" fails the pattern, and "256" fits the pattern but fails the 255 limit.
    static const QRegularExpression part(
        QRegularExpression::anchoredPattern(QStringLiteral("0|[1-9][0-9]{0,2}")));
    return labels.size() == 4 && std::all_of(labels.cbegin(), labels.cend(), [](const QString& label) {
               return part.match(label).hasMatch() && label.toInt() <= 255;
           });
}

// Why the host part (the port already taken off) cannot be a host; empty when it can. The reason never quotes
// anything before an "@", which may be a password.
QString HostProblem(const QString& host)
{
    // Control characters are checked first, and this message does not quote the host, so no later
    // message quotes text with a line break.
    if (HoldsControlCharacter(host))
        return QStringLiteral("The CDDB server's host cannot hold a line break, tab or other control character: ") +
               HostRule();
    // From the last "@" on, "user:pw@host" is shown only as "...@host".
    const qsizetype at = host.lastIndexOf(u'@');
    if (at >= 0)
        return HostRefusal(QStringLiteral("...") + host.mid(at),
                           QStringLiteral("a user name or password cannot be given with the host. Type only the "
                                          "host, with a port after a colon if you like (host:8080)."));
    if (host.contains(QStringLiteral("://")))
        return HostRefusal(host, QStringLiteral("a web address is not a host. Type only the host, such as "
                                                "gnudb.gnudb.org, with a port after a colon if you like "
                                                "(host:8080)."));
    if (host.startsWith(u'['))
        return HostRefusal(host, QStringLiteral("the CDDB client reaches servers over IPv4 only, so an IPv6 "
                                                "address cannot be asked. Type the server's name or its IPv4 "
                                                "address."));
    // A name may end in the dot of the root zone.
    const QString name = host.endsWith(u'.') ? host.chopped(1) : host;
    // A label has 1 to 63 characters and neither starts nor ends with "-"; the empty label between
    // two dots fails the pattern.
    static const QRegularExpression label(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?")));
    const QStringList labels = name.split(u'.');
    if (name.isEmpty() || name.size() > QZ_CDDB_HOST_MAX ||
        !std::all_of(labels.cbegin(), labels.cend(), [](const QString& part) { return label.match(part).hasMatch(); }))
        return HostRefusal(host, HostRule());
    if (IsNumericAddress(labels) && !IsIpv4Address(labels))
        return HostRefusal(host, QStringLiteral("an address in numbers has four parts from 0 to 255, such as "
                                                "192.168.1.5."));
    return {};
}

}  // namespace

bool IsCddbHostName(const QString& host)
{
    return HostProblem(host).isEmpty();
}

SCddbServerEntry ParseCddbServer(const QString& hostText, const QString& portText)
{
    SCddbServerEntry entry;
    entry.host = hostText.trimmed();
    QString port = portText.trimmed();
    // Text with an "@" is not taken apart at a colon: the colon may lie in a user name and password.
    const qsizetype colon = entry.host.contains(u'@') || entry.host.startsWith(u'[') || entry.host.contains(u'/')
                                ? -1
                                : entry.host.indexOf(u':');
    if (colon >= 0) {
        port = entry.host.mid(colon + 1);
        entry.host.truncate(colon);
    }
    // Only a field left empty takes the default host; ":8080" keeps an empty host, which
    // HostProblem refuses.
    if (entry.host.isEmpty() && colon < 0)
        entry.host = DefaultCddbHost();
    // A bad host is reported before the port is looked at, so only one problem is ever given.
    entry.problem = HostProblem(entry.host);
    if (!entry.problem.isEmpty())
        return entry;
    // At most five digits, so toInt cannot overflow; "99999" passes here but IsPort refuses it,
    // and "+80" is refused.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    entry.port = digits.match(port).hasMatch() ? port.toInt() : 0;
    if (!IsPort(entry.port)) {
        const QString rule = QStringLiteral("a port is a number from 1 to 65535.");
        entry.problem = port.isEmpty() ? QStringLiteral("The CDDB server's port is missing: ") + rule
                                       : QStringLiteral("\"%1\" cannot be the CDDB server's port: %2").arg(port, rule);
        // True when the bad port came from its own field, false when it followed a colon in the
        // host text.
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
    // Read as text and then converted, so a missing or non-numeric value gives the default port.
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
    // sync first so that a failed write shows in status().
    return registry.status() == QSettings::NoError;
}
