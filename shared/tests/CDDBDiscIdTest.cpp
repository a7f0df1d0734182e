/*
 * Checks CDDB disc ids: the value computed from track positions, positions and ids read through a
 * cue sheet written into a temporary folder, the reports for a disc without audio or a missing
 * sheet, and the drive list. WriteCueImage builds the sheet and a raw image whose size places the
 * lead-out.
 */
#include "CDDBTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes a cue sheet for tracks of the given kind starting at the given frames (pre-gap included) and a sparse
// image file long enough to end at the lead-out frame.
QString WriteCueImage(const QTemporaryDir& folder, const QList<int>& startFrames, int leadOutFrame,
                      const char* trackKind = "AUDIO")
{
    QByteArray cue = "FILE \"disc.bin\" BINARY\r\n";
    for (qsizetype track = 0; track < startFrames.size(); ++track) {
        // Cue times leave out the 150-frame pre-gap that the start frames include. Example: 15790
        // - 150 = 15640 frames gives INDEX 01 03:28:40, which the client reads back as 3:30:40.
        const int frames = startFrames.at(track) - 150;
        cue += QByteArray("  TRACK ") + (track < 9 ? "0" : "") + QByteArray::number(track + 1) + ' ' + trackKind +
               "\r\n    INDEX 01 " +
               QStringLiteral("%1:%2:%3")
                   .arg(frames / 4500, 2, 10, QLatin1Char('0'))
                   .arg(frames / 75 % 60, 2, 10, QLatin1Char('0'))
                   .arg(frames % 75, 2, 10, QLatin1Char('0'))
                   .toLatin1() +
               "\r\n";
    }
    QFile cueFile(folder.filePath(QStringLiteral("disc.cue")));
    QFile image(folder.filePath(QStringLiteral("disc.bin")));
    // 2352 bytes per raw sector; an empty return means the files could not be written, which each
    // test asserts against.
    if (!cueFile.open(QIODevice::WriteOnly) || cueFile.write(cue) != cue.size() || !image.open(QIODevice::WriteOnly) ||
        !image.resize(static_cast<qint64>(leadOutFrame - 150) * 2352))
        return QString();
    return cueFile.fileName();
}

}  // namespace

TEST(CDDBDiscIdTest, ComputesThePublishedRule)
{
    struct Case {
        QList<CCDDBTrackPosition> positions;
        uint32_t discId;
    };
    // The id packs the sum of the digits of each track's start in seconds, mod 255, then the
    // playing time in seconds, then the track count. First case: starts at 2 s and 210 s give 2 +
    // 3 = 5, the time is 420 - 2 = 418 = 0x1A2, and there are two tracks, so 0x0501A202. Fewer
    // than two positions mean no track and give 0.
    const Case cases[] = {
        {{At(0, 2), At(3, 30, 40), At(7, 0)}, 0x0501A202u},
        {{At(1, 5), At(4, 0)}, 0x0B00AF01u},
        // Digit sums wrap at 255: 99 tracks at 3599 seconds sum 99 * 26 = 2574, 2574 mod 255 = 24.
        {QList<CCDDBTrackPosition>(99, At(59, 59)) << At(70, 0), (24u << 24) | (601u << 8) | 99u},
        {{}, 0u},
        {{At(7, 0)}, 0u},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CCDDB::ComputeDiscID(test.positions), test.discId) << test.positions.size();
}

TEST(CDDBDiscIdTest, ReadsTrackPositionsFromACueImage)
{
    QTemporaryDir folder;
    const QString cue = WriteCueImage(folder, {150, 3 * 4500 + 30 * 75 + 40}, 7 * 4500);
    ASSERT_FALSE(cue.isEmpty());
    CCDDB client;
    QList<CCDDBTrackPosition> positions;
    ASSERT_TRUE(client.GetTrackPositions(positions, cue));
    ASSERT_EQ(positions.size(), 3);
    EXPECT_EQ(positions.at(1).minute, 3);
    EXPECT_EQ(positions.at(1).second, 30);
    EXPECT_EQ(positions.at(1).frame, 40);
    EXPECT_EQ(positions.at(2).minute, 7);
    EXPECT_EQ(positions.at(2).second, 0);
    uint32_t discId = 0;
    ASSERT_TRUE(client.ComputeDiscID(discId, cue));
    EXPECT_EQ(discId, 0x0501A202u);
}

TEST(CDDBDiscIdTest, ReportsADiscItCannotReadOrWithoutAudio)
{
    QTemporaryDir folder;
    const QString dataOnly = WriteCueImage(folder, {150}, 4500, "MODE1/2352");
    ASSERT_FALSE(dataOnly.isEmpty());
    CMessageCollector messages;
    CCDDB client;
    // The 7 checks that a failed computation leaves the id untouched.
    uint32_t discId = 7;
    EXPECT_FALSE(client.ComputeDiscID(discId, dataOnly));
    EXPECT_EQ(discId, 7u);
    EXPECT_FALSE(client.ComputeDiscID(discId, folder.filePath(QStringLiteral("missing.cue"))));
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_EQ(messages.texts.at(0), QStringLiteral("The CD does not contain any audio tracks!\n"));
    EXPECT_TRUE(messages.texts.at(1).startsWith(QStringLiteral("Failed to open the cdaudio MCI device, GetLastError:")));
    EXPECT_NE(client.GetLastError(), 0u);
    EXPECT_FALSE(client.GetErrorMessage().isEmpty());
    EXPECT_LE(client.GetErrorMessage().size(), 128);
    EXPECT_TRUE(messages.allAreInformation);
}

TEST(CDDBDiscIdTest, ListsOnlyExistingDrives)
{
    CCDDB client;
    // The stale entry checks that the list is replaced, not extended.
    QStringList drives{QStringLiteral("stale")};
    client.GetCDROMDrives(drives);
    for (const QString& drive : drives)
        EXPECT_TRUE(QFile::exists(drive)) << drive.toStdString();
}
