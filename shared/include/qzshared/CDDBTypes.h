// The records of the CDDB client: track positions, servers, query matches, xmcd records and server status.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// One position on an audio CD in minutes, seconds and frames (75 frames per second).
struct CCDDBTrackPosition {
    int minute = 0;
    int second = 0;
    int frame = 0;
};

// One CDDB server. The default path is the retrieval script, or the submission script when retrieval is false.
struct CCDDBSite {
    explicit CCDDBSite(bool retrieval = true)
        : path(retrieval ? QStringLiteral("/~cddb/cddb.cgi") : QStringLiteral("/~cddb/submit.cgi"))
    {
    }

    QString host;
    int port = 80;
    QString path;
    bool north = true;   // latitude is north
    int latitude = 0;    // minutes of arc
    bool east = true;    // longitude is east
    int longitude = 0;   // minutes of arc
    QString description;
};

// One match of a query.
struct CCDDBQueryResult {
    QString category;
    uint32_t discId = 0;
    QString artist;
    QString title;
    bool exact = true;  // false for the server's close (inexact) matches
};

// One xmcd record.
struct CCDDBRecord {
    QList<uint32_t> trackFrameOffsets;
    int discLength = 0;  // seconds
    int revision = 0;
    QString clientName;
    QString clientVersion;
    QString clientComment;
    uint32_t discId = 0;
    QString artist;
    QString title;
    QStringList trackTitles;  // index = track number - 1
    QString extendedData;
    QStringList extendedTrackData;
    QList<int> playOrder;
    int year = 0;
    QString genre;
};

// A server's answer to the stat command.
struct CCDDBStatus {
    int currentProtocol = 0;
    int maxProtocol = 0;
    bool gets = false;
    bool updates = false;
    bool posting = false;
    bool quotes = false;
    int currentUsers = 0;
    int maxUsers = 0;
    bool stripExtended = false;
    int databaseEntries = 0;
    QStringList categories;
    QList<int> categoryEntries;
    QStringList pendingSites;
    QList<int> pendingTransmissions;
};
