// The CDDB server that the album look-up asks: its host and port, which the user sets on the Application page of
// the Options dialog. They are kept in the registry as "CDDB/Host" and "CDDB/Port".
#pragma once

#include "qzshared/CDDBTypes.h"

#include <QString>

// The server asked until the user sets another.
QString DefaultCddbHost();
constexpr int QZ_CDDB_DEFAULT_PORT = 80;
constexpr qsizetype QZ_CDDB_HOST_MAX = 253;

// Whether the text can be a server's host: a name of at most QZ_CDDB_HOST_MAX characters whose parts between the
// dots are 1 to 63 letters, digits and "-" and do not begin or end with "-" (a final dot is allowed), or an IPv4
// address of four parts from 0 to 255. A control character is never part of a host.
bool IsCddbHostName(const QString& host);

// The server the user typed, or why it cannot be one.
struct SCddbServerEntry {
    QString host;
    int port = QZ_CDDB_DEFAULT_PORT;
    QString problem;           // empty when host and port can be used
    bool inPortField = false;  // the problem lies in the port field, else in the host field
};
// Reads the host and port fields: an empty host is the default server; "host:port" typed into the host field is
// taken apart, and its port is the one used. A problem never quotes what the user typed before an "@".
SCddbServerEntry ParseCddbServer(const QString& hostText, const QString& portText);
// The retrieval site on the server the registry names; a host or port that is missing or cannot be one is
// replaced by the default.
CCDDBSite ReadCddbServer();
// Stores the server; false when the registry cannot be written or a value cannot be a host or port (nothing is
// stored then).
bool WriteCddbServer(const QString& host, int port);
