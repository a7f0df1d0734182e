/*
 * Opens a ZIP archive for step-by-step extraction and decodes entry names. A call with no context
 * opens the archive: it finds the end record in the file's tail and follows a ZIP64 locator when
 * one stands just before it. It then checks disks and offsets, reads each central header into
 * context.entries, and stores the full ZIP64 values at the same index in archive.locations. Later
 * calls use context->step as the index of the entry to extract, and a step of kUnzipStepClose
 * deletes the context. Status codes are combined with std::max and ">= Error", so a larger status
 * counts as more serious.
 */
#include "UnzipArchive.h"

#include "qzcatalog/RegularFile.h"
#include "qzshared/ByteOrder.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <new>

using qz::LoadLE;
namespace status = unzip_status;

UnzipStepContext::UnzipStepContext() = default;
UnzipStepContext::~UnzipStepContext() = default;

namespace qz_unzip {

// Formats into 1024 bytes and cuts longer text: vsnprintf returns the untruncated length, so the
// count passed on is clamped to 1023. An empty result or a formatting error sends nothing.
void Print(const UnzipStepCallbacks& callbacks, const char* format, ...)
{
    if (!callbacks.print)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length > 0)
        callbacks.print(text, static_cast<unsigned long>(std::min<size_t>(length, sizeof text - 1)));
}

} // namespace qz_unzip

namespace {

using qz_unzip::Print;

constexpr size_t kEndRecordSize = 22;
constexpr size_t kEndSearchBytes = 66000;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kMaxNameBytes = 259;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kAllBits32 = 0xFFFFFFFFu;
// The newest extraction version this reader handles (6.3).
constexpr uint8_t kNewestVersion = 63;
// General purpose flags.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;
// External attribute bits (MS-DOS).
constexpr uint32_t kAttrVolumeLabel = 0x08;
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// The caller must provide at least four readable bytes.
bool HasSignature(const uint8_t* at, uint8_t third, uint8_t fourth)
{
    return at[0] == 'P' && at[1] == 'K' && at[2] == third && at[3] == fourth;
}

// Methods 0 (stored), 1 (shrunk), 6 (imploded), 8 (deflated) and 9 (deflate64) are listed.
bool IsListedMethod(uint16_t method)
{
    return method == 0 || method == 1 || method == 6 || method == 8 || method == 9;
}

// Hosts whose external attributes carry MS-DOS bits: MS-DOS, Atari, OS/2 HPFS, Windows NTFS.
bool HasDosAttributes(uint8_t host)
{
    return host == 0 || host == 5 || host == 6 || host == 11;
}

// Where the central directory lies, as the end records say.
struct EndRecord
{
    uint64_t position = 0;        // of the end record (ZIP64: of its ZIP64 end record)
    uint64_t entriesOnDisk = 0;
    uint64_t entriesTotal = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
    uint32_t disk = 0;
    uint32_t directoryDisk = 0;
    uint16_t commentLength = 0;
};

bool ReadAt(QFile& file, int64_t position, void* data, int64_t length)
{
    return file.seek(position) && file.read(static_cast<char*>(data), length) == length;
}

// Reads the ZIP64 end record when its locator stands right before the end record.
bool ReadZip64End(UnzipArchive& archive, EndRecord& end)
{
    // An end record fewer than 20 bytes from the file start cannot have a locator before it.
    // Returning true with no locator keeps the 16- and 32-bit values.
    if (end.position < kZip64LocatorSize)
        return true;
    uint8_t locator[kZip64LocatorSize];
    if (!ReadAt(archive.file, int64_t(end.position - kZip64LocatorSize), locator, sizeof locator))
        return false;
    if (!HasSignature(locator, 6, 7))
        return true;
    // The locator's field at offset 8 gives the ZIP64 end record's position. If that record is
    // past the file, unreadable or unsigned, false makes FindEndRecord fail the whole archive.
    const uint64_t at = LoadLE<uint64_t>(locator + 8);
    uint8_t record[kZip64EndRecordSize];
    if (at > uint64_t(archive.fileSize) || !ReadAt(archive.file, int64_t(at), record, sizeof record)
        || !HasSignature(record, 6, 6))
        return false;
    // From here on, position refers to the ZIP64 end record, and CheckEndRecord measures the
    // directory back from that point.
    end.position = at;
    end.disk = LoadLE<uint32_t>(record + 16);
    end.directoryDisk = LoadLE<uint32_t>(record + 20);
    end.entriesOnDisk = LoadLE<uint64_t>(record + 24);
    end.entriesTotal = LoadLE<uint64_t>(record + 32);
    end.directorySize = LoadLE<uint64_t>(record + 40);
    end.directoryOffset = LoadLE<uint64_t>(record + 48);
    return true;
}

// Finds the last end record in the archive's last 66000 bytes.
int FindEndRecord(UnzipArchive& archive, const UnzipStepCallbacks& callbacks, EndRecord& end)
{
    // For files shorter than 66000 bytes, the tail is the whole file.
    const int64_t tailSize = std::min<int64_t>(archive.fileSize, kEndSearchBytes);
    std::vector<uint8_t> tail(tailSize);
    if (!ReadAt(archive.file, archive.fileSize - tailSize, tail.data(), tailSize))
        return status::EarlyEnd;
    // Scans backward from the last position where a full 22-byte record fits, so the signature
    // nearest the end is taken.
    for (int64_t at = tailSize - int64_t(kEndRecordSize); at >= 0; --at) {
        const uint8_t* record = tail.data() + at;
        if (!HasSignature(record, 5, 6))
            continue;
        // Converts a tail index to a file offset: a 100000-byte file has its tail start at 34000,
        // so index 65978 is position 99978.
        end.position = uint64_t(archive.fileSize - tailSize + at);
        end.disk = LoadLE<uint16_t>(record + 4);
        end.directoryDisk = LoadLE<uint16_t>(record + 6);
        end.entriesOnDisk = LoadLE<uint16_t>(record + 8);
        end.entriesTotal = LoadLE<uint16_t>(record + 10);
        end.directorySize = LoadLE<uint32_t>(record + 12);
        end.directoryOffset = LoadLE<uint32_t>(record + 16);
        end.commentLength = LoadLE<uint16_t>(record + 20);
        if (ReadZip64End(archive, end))
            return status::Ok;
        Print(callbacks, "error [%s]:  bad ZIP64 end-of-central-directory record\n", archive.archiveName.constData());
        return status::BadError;
    }
    Print(callbacks, "error [%s]:  end-of-central-directory signature not found\n", archive.archiveName.constData());
    return status::NoArchive;
}

// Checks the end record against the file: disks, the position of the central directory, emptiness.
int CheckEndRecord(UnzipArchive& archive, const UnzipStepCallbacks& callbacks, const EndRecord& end)
{
    const char* name = archive.archiveName.constData();
    // Any nonzero disk number, or an on-disk count that differs from the total, is refused as
    // multi-disk.
    if (end.disk != 0 || end.directoryDisk != 0 || end.entriesOnDisk != end.entriesTotal) {
        Print(callbacks, "error [%s]:  zipfile is part of a multi-disk archive\n", name);
        return status::Error;
    }
    if (end.directorySize > end.position) {
        Print(callbacks, "error [%s]:  central directory size runs before the start of the file\n", name);
        return status::Error;
    }
    // The directory should end where the end record starts. Example: an end record at 5000 with a
    // 400-byte directory gives 4600. A stated offset of 4500 then means 100 extra bytes, while
    // 4700 would report 100 bytes missing.
    const uint64_t expectedStart = end.position - end.directorySize;
    if (expectedStart < end.directoryOffset) {
        Print(callbacks, "error [%s]:  missing %llu bytes in zipfile\n", name,
              static_cast<unsigned long long>(end.directoryOffset - expectedStart));
        return status::Error;
    }
    // Used by ListEntries and, during extraction, by ReadLocalHeader to shift offsets.
    archive.extraBytes = int64_t(expectedStart - end.directoryOffset);
    // Tested before the extra-bytes warning, so an empty archive with extra bytes reports only
    // that it is empty.
    if (end.entriesTotal == 0 && end.directorySize == 0) {
        Print(callbacks, "warning [%s]:  zipfile is empty\n", name);
        return status::Warning;
    }
    if (archive.extraBytes > 0) {
        Print(callbacks, "warning [%s]:  %lld extra bytes at beginning or within zipfile\n", name,
              static_cast<long long>(archive.extraBytes));
        return status::Warning;
    }
    return status::Ok;
}

// Takes the ZIP64 values of the fields that hold all bits set from an extra field.
void ApplyZip64Extra(const uint8_t* extra, size_t length, bool bigSize, bool bigPacked, bool bigOffset,
                     qz_unzip::EntryLocation& location)
{
    size_t at = 0;
    // Walks blocks of id and size; a block whose size runs past the field stops the walk and
    // leaves the 32-bit values.
    while (length - at >= 4) {
        const uint16_t id = LoadLE<uint16_t>(extra + at);
        const uint16_t size = LoadLE<uint16_t>(extra + at + 2);
        at += 4;
        if (size > length - at)
            return;
        if (id == kZip64ExtraId) {
            const uint8_t* field = extra + at;
            size_t left = size;
            // The ZIP64 block holds only the fields whose 32-bit value was all ones, in the order
            // uncompressed, compressed, offset. With only the compressed size at all ones, the
            // block's first 8 bytes become compressedSize; a short block leaves the rest
            // untouched.
            auto take = [&](bool wanted, uint64_t& value) {
                if (wanted && left >= 8) {
                    value = LoadLE<uint64_t>(field);
                    field += 8;
                    left -= 8;
                }
            };
            take(bigSize, location.uncompressedSize);
            take(bigPacked, location.compressedSize);
            take(bigOffset, location.offset);
            // Only the first ZIP64 block is read.
            return;
        }
        at += size;
    }
}

// The record of one central header (at least its fixed part lies in the buffer).
UnzipEntry MakeEntry(const uint8_t* header, const QByteArray& name)
{
    UnzipEntry entry;
    const uint16_t madeBy = LoadLE<uint16_t>(header + 4);
    const uint16_t flags = LoadLE<uint16_t>(header + 8);
    const uint32_t external = LoadLE<uint32_t>(header + 38);
    entry.hostVersion = uint8_t(madeBy & 0xFF);
    entry.hostSystem = uint8_t(madeBy >> 8);
    // The field at byte 14 fills the high half and the one at byte 12 the low half.
    entry.modified = uint32_t(LoadLE<uint16_t>(header + 14)) << 16 | LoadLE<uint16_t>(header + 12);
    entry.crc = LoadLE<uint32_t>(header + 16);
    entry.compressedSize = LoadLE<uint32_t>(header + 20);
    entry.uncompressedSize = LoadLE<uint32_t>(header + 24);
    entry.disk = LoadLE<uint16_t>(header + 34);
    entry.name = name;

    // Only the low byte of the external attributes is kept; the upper 16 bits only set
    // HighAttributes below.
    uint32_t attributes = external & 0xFF;
    // A trailing slash marks a folder even without the attribute bit; any non-folder gets bit
    // 0x20.
    if (name.endsWith('/'))
        attributes |= kAttrFolder;
    if (!(attributes & kAttrFolder))
        attributes |= kAttrArchive;
    entry.attributes = attributes;

    if (flags & kFlagEncrypted)
        entry.flags |= unzip_flag::Encrypted;
    if (flags & kFlagDataDescriptor)
        entry.flags |= unzip_flag::DataDescriptor;
    if (LoadLE<uint16_t>(header + 36) & 1)
        entry.flags |= unzip_flag::Text;
    // The volume-label bit counts only for hosts listed by HasDosAttributes.
    if ((external & kAttrVolumeLabel) && HasDosAttributes(entry.hostSystem))
        entry.flags |= unzip_flag::VolumeLabel;
    if (external >> 16)
        entry.flags |= unzip_flag::HighAttributes;
    if (flags & kFlagUtf8)
        entry.flags |= unzip_flag::Utf8Name;
    return entry;
}

// Whether the entry can be listed: a known method, a version not newer than this reader, no strong
// encryption.
bool IsListable(const uint8_t* header)
{
    // Only the low byte of version needed is compared; its high byte is ignored.
    const uint8_t versionNeeded = uint8_t(LoadLE<uint16_t>(header + 6) & 0xFF);
    const uint16_t flags = LoadLE<uint16_t>(header + 8);
    return versionNeeded <= kNewestVersion && !(flags & kFlagStrongEncryption)
           && IsListedMethod(LoadLE<uint16_t>(header + 10));
}

// Reads every central header the end record announces; the status of the listing.
int ListEntries(UnzipStepContext& context, const UnzipStepCallbacks& callbacks, const EndRecord& end)
{
    UnzipArchive& archive = *context.archive;
    const char* archiveName = archive.archiveName.constData();
    // The directory runs up to the end record at most; headers past its announced size are still read. Each
    // header is read by itself, so a directory that lies about its size costs no memory.
    const uint64_t size = end.position;
    // Starts at the stated offset plus the extra bytes that CheckEndRecord found.
    uint64_t at = end.directoryOffset + uint64_t(archive.extraBytes);
    // Reserves no more than fits before the end record: a directory at 1000 with the end record at
    // 1460 gives 460 / 46 + 1 = 11 slots, even if the record claims 65535 entries.
    const uint64_t expected = std::min<uint64_t>(end.entriesTotal, (size - at) / kCentralHeaderSize + 1);
    context.entries.reserve(expected);
    archive.locations.reserve(expected);
    int result = status::Ok;
    uint64_t skipped = 0;
    std::vector<uint8_t> record;
    // Listed and skipped headers both count, so the loop reads exactly entriesTotal headers.
    for (uint64_t number = 1; context.entries.size() + skipped < end.entriesTotal; ++number) {
        uint8_t header[kCentralHeaderSize];
        // The signature is read alone first, so a wrong signature and a short header give
        // different messages.
        if (size - at < 4 || !ReadAt(archive.file, int64_t(at), header, 4) || !HasSignature(header, 1, 2)) {
            Print(callbacks, "error:  expected central file header signature not found (file #%llu).\n",
                  static_cast<unsigned long long>(number));
            return status::BadError;
        }
        if (size - at < kCentralHeaderSize || !ReadAt(archive.file, int64_t(at), header, kCentralHeaderSize)) {
            Print(callbacks, "error [%s]:  central file header #%llu is cut short\n", archiveName,
                  static_cast<unsigned long long>(number));
            return status::BadError;
        }
        const size_t nameLength = LoadLE<uint16_t>(header + 28);
        const size_t extraLength = LoadLE<uint16_t>(header + 30);
        const size_t commentLength = LoadLE<uint16_t>(header + 32);
        at += kCentralHeaderSize;
        const char* failure = nullptr;
        // Each length is checked against what remains before the end record, in the order the
        // fields follow; the comment is skipped, never read.
        if (size - at < nameLength)
            failure = "%s:  bad filename length (%s)\n";
        else if (size - at - nameLength < extraLength)
            failure = "%s:  bad extra field length (%s)\n";
        else if (size - at - nameLength - extraLength < commentLength)
            failure = "%s:  bad file comment length\n";
        record.resize(nameLength + extraLength);
        // A failed read of the name and extra field is also reported as a bad filename length.
        if (!failure && !record.empty() && !ReadAt(archive.file, int64_t(at), record.data(), int64_t(record.size())))
            failure = "%s:  bad filename length (%s)\n";
        if (failure) {
            Print(callbacks, failure, archiveName, "central");
            return status::BadError;
        }
        const uint8_t* name = record.data();
        const uint8_t* extra = record.data() + nameLength;
        // The position moves past the whole header before the listable test, so skipped entries
        // still lead to the next header.
        at += nameLength + extraLength + commentLength;

        if (!IsListable(header)) {
            ++skipped;
            continue;
        }
        size_t keptLength = nameLength;
        // Names longer than 259 bytes are cut to that length, and the listing ends with at least a
        // Warning status.
        if (keptLength > kMaxNameBytes) {
            Print(callbacks, "warning:  filename of file #%llu too long--truncating\n",
                  static_cast<unsigned long long>(number));
            keptLength = kMaxNameBytes;
            result = std::max(result, status::Warning);
        }
        UnzipEntry entry = MakeEntry(header, QByteArray(reinterpret_cast<const char*>(name), qsizetype(keptLength)));
        // Takes the 32-bit local header offset at byte 42 and the method at byte 10;
        // ApplyZip64Extra may then replace the offset and sizes.
        qz_unzip::EntryLocation location{LoadLE<uint32_t>(header + 42), entry.compressedSize, entry.uncompressedSize,
                                         LoadLE<uint16_t>(header + 10)};
        ApplyZip64Extra(extra, extraLength, entry.uncompressedSize == kAllBits32, entry.compressedSize == kAllBits32,
                        LoadLE<uint32_t>(header + 42) == kAllBits32, location);
        // The entry record keeps sizes saturated at 0xFFFFFFFF and an offset of -1 above
        // 0x7FFFFFFF; the full values stay in the location.
        entry.compressedSize = uint32_t(std::min<uint64_t>(location.compressedSize, kAllBits32));
        entry.uncompressedSize = uint32_t(std::min<uint64_t>(location.uncompressedSize, kAllBits32));
        entry.offset = location.offset > 0x7FFFFFFFu ? -1 : int32_t(location.offset);
        context.entries.push_back(std::move(entry));
        archive.locations.push_back(location);
    }
    // Counts only listed entries; UnzipStep bounds the step index with it.
    context.entryCount = unsigned(context.entries.size());
    // Any skipped header makes the listing Unsupported, yet the listed entries stay in the
    // context.
    if (skipped > 0) {
        Print(callbacks, "error [%s]:  %llu entries use an unsupported compression method or version\n", archiveName,
              static_cast<unsigned long long>(skipped));
        return status::Unsupported;
    }
    // With nothing skipped, this means the end record announced no entries.
    if (context.entries.empty())
        return status::NoEntries;
    return result;
}

// Opens the archive file, reads and checks its end record and lists it.
int ReadArchive(UnzipStepContext& context, UnzipStepCallbacks& callbacks)
{
    UnzipArchive& archive = *context.archive;
    const QFileInfo info(archive.file.fileName());
    // A folder returns IsFolder, which OpenStep turns into Ok with the file never opened, so
    // UnzipStep refuses extraction steps for it.
    if (info.isDir())
        return status::IsFolder;
    if (!OpenRegularFile(archive.file, archive.file.fileName())) {
        Print(callbacks, "error:  cannot find or open %s\n", archive.archiveName.constData());
        return status::NoArchive;
    }
    archive.fileSize = archive.file.size();
    EndRecord end;
    int result = FindEndRecord(archive, callbacks, end);
    if (result != status::Ok)
        return result;
    // Set before the checks, so the comment length is reported even when the end record is
    // refused.
    callbacks.commentLength = end.commentLength;
    const int checked = CheckEndRecord(archive, callbacks, end);
    // Stops before listing on an error, or on a warning when no entries are announced; an
    // extra-bytes warning with entries still lists them.
    if (checked >= status::Error || (checked == status::Warning && end.entriesTotal == 0))
        return checked;
    result = ListEntries(context, callbacks, end);
    // A listing error wins; otherwise the more serious of the listing and check statuses is
    // returned.
    return result >= status::Error ? result : std::max(result, checked);
}

int OpenStep(UnzipStepOptions& options, UnzipStepCallbacks& callbacks)
{
    // nothrow new, so a failed allocation gives NoMemory without an exception.
    auto* context = new (std::nothrow) UnzipStepContext;
    if (!context)
        return status::NoMemory;
    // The context goes to the caller before any check, so it must be closed through UnzipStep even
    // when opening fails.
    options.context = context;
    context->step = kUnzipStepOpen;
    // Both the print and replace callbacks are required before anything is opened.
    if (!callbacks.print || !callbacks.replace)
        return status::BadError;
    if (options.archivePath.isNull())
        return status::NoArchive;
    context->archive = std::make_unique<UnzipArchive>();
    UnzipArchive& archive = *context->archive;
    archive.archiveName = QFile::encodeName(options.archivePath);
    archive.file.setFileName(options.archivePath);
    // Catches only the buffer allocation to print a message; other bad_alloc exceptions reach
    // UnzipStep's handler.
    try {
        archive.input.resize(qz_unzip::kInputBufferSize);
        archive.output.resize(qz_unzip::kOutputBufferSize);
    } catch (const std::bad_alloc&) {
        Print(callbacks, "error:  cannot allocate unzip buffers\n");
        return status::NoMemory;
    }

    const int result = ReadArchive(*context, callbacks);
    if (result == status::Ok || result == status::IsFolder)
        return status::Ok;
    // Releasing the buffers leaves input empty, and UnzipStep checks this to refuse extraction
    // after a failed open.
    archive.input = {};
    archive.output = {};
    return result;
}

} // namespace

// A null context opens the archive. kUnzipStepClose deletes the given context, clearing
// options.context only when it points to that context; any other step is an entry index.
// Exceptions become NoMemory or BadError, so none leave this call.
int UnzipStep(UnzipStepOptions& options, UnzipStepCallbacks& callbacks, UnzipStepContext* context)
{
    try {
        if (!context)
            return OpenStep(options, callbacks);
        if (context->step == kUnzipStepClose) {
            if (options.context == context)
                options.context = nullptr;
            delete context;
            return status::Ok;
        }
        // The step must index a listed entry of an archive whose open succeeded with its file open
        // and buffers kept.
        if (context->step < 0 || unsigned(context->step) >= context->entryCount || !context->archive
            || !context->archive->file.isOpen() || context->archive->input.empty())
            return status::BadError;
        return qz_unzip::ExtractEntry(*context, callbacks, unsigned(context->step));
    } catch (const std::bad_alloc&) {
        return status::NoMemory;
    } catch (...) {
        return status::BadError;
    }
}

namespace {

// Code page 437 from 0x80 up; below that it is ASCII.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

} // namespace

// The UTF-8 flag comes from general purpose bit 11, set in MakeEntry.
QString UnzipEntryName(const UnzipEntry& entry)
{
    if (entry.flags & unzip_flag::Utf8Name)
        return QString::fromUtf8(entry.name);
    return DecodeCp437(entry.name);
}

QString DecodeCp437(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<uint8_t>(byte);
        // Bytes below 0x80 map to the same code point; higher bytes index the table, so 0x80 takes
        // its first element.
        text.append(code < 0x80 ? QChar(code) : QChar(kCp437High[code - 0x80]));
    }
    return text;
}
