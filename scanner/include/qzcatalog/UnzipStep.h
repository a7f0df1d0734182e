// Stepping through a ZIP archive: open it once and list its central directory, extract single entries by
// their index into files the caller names, close it. Every call works on its own context; nothing is kept
// between archives.
//
// Entries stored (method 0) or deflated (method 8) are extracted, also under traditional ZIP encryption.
// Entries of methods 1, 6 and 9 are listed but cannot be extracted (status 81); an archive with an entry of
// any other method, a newer extraction version or strong encryption does not open (status 81).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Step statuses.
namespace unzip_status {
constexpr int Ok = 0;
constexpr int Warning = 1;           // the archive has a fault that does not stop the listing
constexpr int Error = 2;             // an error in the archive (also: bad CRC, data past its size or a limit)
constexpr int BadError = 3;          // a severe error in the archive or a bad callback record
constexpr int NoMemory = 4;
constexpr int NoPasswordMemory = 5;  // no memory while getting a password (or the password callback said 5)
constexpr int NoArchive = 9;         // the archive was not found, or no archive path was given
constexpr int NoEntries = 11;
constexpr int WriteFailed = 50;      // the target file could not be written
constexpr int EarlyEnd = 51;         // the archive ended early
constexpr int IsFolder = 76;         // the archive path names a folder (the open step lists nothing)
constexpr int Stopped = 80;          // stopped by the service callback
constexpr int Unsupported = 81;      // an entry uses a method or version that cannot be extracted
constexpr int BadPassword = 82;
} // namespace unzip_status

// Steps stored in the context.
constexpr int kUnzipStepOpen = -1;
constexpr int kUnzipStepClose = -2;

// Size of the buffer handed to the password callback: 80 characters and the terminator.
constexpr int kUnzipPasswordRoom = 81;

struct UnzipStepContext;
struct UnzipArchive;

struct UnzipStepOptions
{
    int extractOnlyNewer = 0;
    int spacesToUnderscores = 0;
    int promptToOverwrite = 0;
    int quietLevel = 2;
    int toStandardOutput = 0;
    int testOnly = 0;
    int listOnly = 0;
    int freshen = 0;
    int commentOnly = 0;
    int keepFolders = 0;
    int overwriteAll = 1;
    int textConversion = 0;
    int informationMode = 0;
    int caseInsensitive = 0;
    int privileges = 0;
    // The archive's host path; a null string fails the open step with 9.
    QString archivePath;
    // Not used: extracted data goes to the target path of each extract step.
    QString extractFolder;
    // Written by the open step; the close step frees it.
    UnzipStepContext* context = nullptr;
};

struct UnzipStepCallbacks
{
    // Receives every message of the driver (text, length); required.
    std::function<int(const char* text, unsigned long length)> print;
    // Called when extraction starts; may be empty.
    std::function<void()> sound;
    // Asked whether an existing file may be replaced; never called here (files are always replaced), but
    // required.
    std::function<int(const char* name)> replace;
    // Writes a password and its terminator into buffer (room bytes) and returns 0 when it gave one. Any other
    // result tries the empty password; -2 also stops every later request for this archive, 5 ends the step
    // with status 5.
    std::function<int(char* buffer, int room, void* userData)> password;
    // Not called.
    std::function<void()> applicationMessage;
    // Called after each extracted entry with its stored name and size; nonzero stops the step with 80.
    std::function<int(const char* name, unsigned long size)> service;
    // Filled only by a listing mode, which is not offered here.
    uint32_t totalCompressedSize = 0;
    uint32_t totalSize = 0;
    uint32_t compressionFactor = 0;
    uint32_t memberCount = 0;
    // Filled by the open step.
    uint16_t commentLength = 0;
    // Passed to the password callback.
    void* userData = nullptr;
};

// Bits of UnzipEntry::flags.
namespace unzip_flag {
constexpr uint32_t Encrypted = 0x01;
constexpr uint32_t DataDescriptor = 0x02;   // sizes and CRC follow the data
constexpr uint32_t Text = 0x04;             // the archiver marked the entry as text
constexpr uint32_t ExtractAsText = 0x08;    // never set: no line-end conversion is offered
constexpr uint32_t LowerCase = 0x10;        // never set
constexpr uint32_t VolumeLabel = 0x20;
constexpr uint32_t HighAttributes = 0x40;   // the high 16 bits of the external attributes are not all zero
constexpr uint32_t Utf8Name = 0x80;         // the name is UTF-8 (general purpose bit 11), else CP437
} // namespace unzip_flag

// One entry of the central directory. Sizes and the offset above what the field holds (ZIP64) are stored
// with every bit set; the driver keeps the full values itself.
struct UnzipEntry
{
    int32_t offset = 0;               // of the local header
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t disk = 0;
    uint8_t hostVersion = 0;
    uint8_t hostSystem = 0;           // 0 MS-DOS (FAT)
    uint32_t attributes = 0;          // low byte of the external attributes; 0x20 unless 0x10; 0x10 for names ending in "/"
    uint32_t flags = 0;               // unzip_flag bits
    QByteArray name;                  // as stored, at most 259 bytes; folders end with "/"
    uint32_t modified = 0;            // MS-DOS time in the low 16 bits, date in the high 16 bits
};

struct UnzipStepContext
{
    int step = kUnzipStepOpen;
    // Output file of the next extract step.
    QString targetPath;
    // The central directory in its order, filled by the open step.
    std::vector<UnzipEntry> entries;
    unsigned entryCount = 0;

    // The driver's own state: the open archive file, its buffers, the kept password and the warnings given.
    std::unique_ptr<UnzipArchive> archive;

    UnzipStepContext();
    ~UnzipStepContext();
    UnzipStepContext(const UnzipStepContext&) = delete;
    UnzipStepContext& operator=(const UnzipStepContext&) = delete;
};

// Performs the step of context, or opens the archive when context is null (the new context is written to
// options.context, also when the open fails; the caller always closes). Returns a status of unzip_status.
int UnzipStep(UnzipStepOptions& options, UnzipStepCallbacks& callbacks, UnzipStepContext* context);

// The entry's name as text: UTF-8 when the entry says so, else CP437.
QString UnzipEntryName(const UnzipEntry& entry);
// Bytes of code page 437 (the names of ZIP and CAB entries without their UTF-8 flag) as text.
QString DecodeCp437(const QByteArray& bytes);
