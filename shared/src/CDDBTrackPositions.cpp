// The audio CD's table of contents through libcdio, the disc id and the list of CD drives.
#include "qzshared/CDDB.h"

#include "CDDBText.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <cdio/cdio.h>

#include <memory>

namespace {

// Red Book CD addressing has 75 frames per second, so one minute is 4500 frames.
constexpr int kFramesPerSecond = 75;
constexpr int kFramesPerMinute = 60 * kFramesPerSecond;

// Deleter so that the handle from cdio_open is destroyed on every return path of
// GetTrackPositions.
struct CdioCloser {
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
using CdioHandle = std::unique_ptr<CdIo_t, CdioCloser>;

// Multimedia errors are libcdio's driver results, kept as positive numbers.
uint32_t DriverError(driver_return_code_t code)
{
    // libcdio's driver result codes are zero or negative; negating stores them as positive
    // numbers, and MultimediaErrorText negates them back before asking libcdio for the message.
    return static_cast<uint32_t>(-static_cast<int>(code));
}

// Splits a frame count into minute, second and frame: 20000 frames gives 20000 / 4500 = 4 minutes,
// 20000 / 75 = 266 seconds of which 26 remain, and 20000 % 75 = 50 frames, so 4:26:50.
CCDDBTrackPosition PositionOfFrame(lba_t frames)
{
    CCDDBTrackPosition position;
    position.minute = frames / kFramesPerMinute;
    position.second = frames / kFramesPerSecond % 60;
    position.frame = frames % kFramesPerSecond;
    return position;
}

// A mount point stands for the device mounted there; anything else is handed to libcdio as it is.
QByteArray SourceOfDrive(const QString& drive)
{
    // Only an existing directory is looked up as a mount; if QStorageInfo cannot resolve it, the
    // path itself is passed on.
    if (QFileInfo(drive).isDir()) {
        const QStorageInfo storage(drive);
        if (storage.isValid())
            return storage.device();
    }
    return QFile::encodeName(drive);
}

// Sum of decimal digits, for example 245 gives 11; zero and negative values give 0.
int DigitSum(int value)
{
    int sum = 0;
    for (; value > 0; value /= 10)
        sum += value % 10;
    return sum;
}

int Seconds(const CCDDBTrackPosition& position)
{
    return position.minute * 60 + position.second;
}

}  // namespace

namespace cddb {

QString MultimediaErrorText(uint32_t error)
{
    return QString::fromLatin1(cdio_driver_errmsg(static_cast<driver_return_code_t>(-static_cast<int>(error))));
}

}  // namespace cddb

// Expects the track starts followed by the lead-out, so at least two entries. The top byte is the
// sum of the tracks' second digit sums modulo 255, the middle bits the seconds from the first
// track to the lead-out, the low byte the track count: start 0:02:00 and lead-out 4:00:00 give 2
// << 24 | 238 << 8 | 1 = 0x0200EE01.
uint32_t CCDDB::ComputeDiscID(const QList<CCDDBTrackPosition>& positions)
{
    if (positions.size() < 2)
        return 0;
    const qsizetype tracks = positions.size() - 1;
    uint32_t sum = 0;
    for (qsizetype track = 0; track < tracks; ++track)
        sum += static_cast<uint32_t>(DigitSum(Seconds(positions.at(track))));
    const uint32_t length = static_cast<uint32_t>(Seconds(positions.last()) - Seconds(positions.first()));
    return (sum % 255) << 24 | length << 8 | static_cast<uint32_t>(tracks);
}

// discId is written only when reading the table succeeds; on failure it keeps its old value.
bool CCDDB::ComputeDiscID(uint32_t& discId, const QString& drive)
{
    QList<CCDDBTrackPosition> positions;
    if (!GetTrackPositions(positions, drive))
        return false;
    discId = ComputeDiscID(positions);
    return true;
}

bool CCDDB::GetTrackPositions(QList<CCDDBTrackPosition>& positions, const QString& drive)
{
    m_lastMultimediaError = 0;
    const QByteArray source = SourceOfDrive(drive);
    // An empty drive passes a null source with DRIVER_DEVICE so that libcdio opens its default CD
    // device.
    const CdioHandle cdio(cdio_open(drive.isEmpty() ? nullptr : source.constData(),
                                    drive.isEmpty() ? DRIVER_DEVICE : DRIVER_UNKNOWN));
    if (!cdio) {
        m_lastMultimediaError = DriverError(DRIVER_OP_ERROR);
        SendFailure(QStringLiteral("Failed to open the cdaudio MCI device, GetLastError:%1, %2\n"));
        return false;
    }
    const track_t count = cdio_get_num_tracks(cdio.get());
    const track_t first = cdio_get_first_track_num(cdio.get());
    if (count == CDIO_INVALID_TRACK || first == CDIO_INVALID_TRACK) {
        m_lastMultimediaError = DriverError(DRIVER_OP_ERROR);
        SendFailure(QStringLiteral("Failed to get number of cdaudio tracks, GetLastError:%1, %2\n"));
        return false;
    }
    const int last = first + count - 1;
    bool audio = false;
    // Stops at the first audio track, since one is enough to accept the disc.
    for (int track = first; track <= last && !audio; ++track) {
        const track_format_t format = cdio_get_track_format(cdio.get(), static_cast<track_t>(track));
        if (format == TRACK_FORMAT_ERROR) {
            m_lastMultimediaError = DriverError(DRIVER_OP_ERROR);
            SendFailure(QStringLiteral("Failed to get track %1's type, GetLastError:%2, %3\n"),
                        QString::number(track));
            return false;
        }
        audio = format == TRACK_FORMAT_AUDIO;
    }
    // A disc without audio is reported but leaves m_lastMultimediaError at 0 and positions
    // untouched.
    if (!audio) {
        Report(QStringLiteral("The CD does not contain any audio tracks!\n"));
        return false;
    }

    positions.clear();
    // Track starts count the 150-frame pre-gap, as the disc id does; the lead-out comes straight from the table.
    for (int track = first; track <= last + 1; ++track) {
        const bool leadOut = track > last;
        const lba_t start =
            cdio_get_track_lba(cdio.get(), static_cast<track_t>(leadOut ? CDIO_CDROM_LEADOUT_TRACK : track));
        if (start == CDIO_INVALID_LBA || start < 0) {
            positions.clear();
            m_lastMultimediaError = DriverError(DRIVER_OP_ERROR);
            SendFailure(leadOut ? QStringLiteral("Failed to get track %1's length, GetLastError:%2, %3\n")
                                : QStringLiteral("Failed to get track %1's starting position, GetLastError:%2, %3\n"),
                        QString::number(leadOut ? last : track));
            return false;
        }
        positions.append(PositionOfFrame(start));
    }
    return true;
}

void CCDDB::GetCDROMDrives(QStringList& drives)
{
    drives.clear();
    // The device list ends with a null entry and is released with cdio_free_device_list; a null
    // list leaves drives empty.
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    for (char** device = devices; device && *device; ++device)
        drives.append(QFile::decodeName(*device));
    if (devices)
        cdio_free_device_list(devices);
}
