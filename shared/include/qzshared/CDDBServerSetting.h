// The CDDB server that the album look-up asks: its host and port, which the user sets on the Application page of
// the Options dialog. They are kept in the registry as "CDDB/Host" and "CDDB/Port".
#pragma once

#include "qzshared/CDDBTypes.h"

#include <QString>

// The server asked until the user sets another.
QString DefaultCddbHost();
constexpr int QZ_CDDB_DEFAULT_PORT = 80;
constexpr qsizetype QZ_CDDB_HOST_MAX = 253;

// Whether the text can be a server's host: a name or dotted address of letters, digits, "." and "-", not empty,
// at most QZ_CDDB_HOST_MAX characters.
bool IsCddbHostName(const QString& host);
// The retrieval site on the server the registry names; a host or port that is missing or cannot be one is
// replaced by the default.
CCDDBSite ReadCddbServer();
// Stores the server; false when the registry cannot be written or a value cannot be a host or port (nothing is
// stored then).
bool WriteCddbServer(const QString& host, int port);
