// The ZIP driver's state for one open archive and the pieces its steps share.
#pragma once

#include "qzcatalog/UnzipStep.h"

#include <QFile>

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <vector>

namespace qz_unzip {

constexpr size_t kInputBufferSize = 8196;
constexpr size_t kOutputBufferSize = 131073;

// The full values of an entry (ZIP64 sizes and offsets) and its method, beside the listed record.
struct EntryLocation
{
    uint64_t offset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t method = 0;
};

// Sends one formatted message to the print callback (when there is one).
void Print(const UnzipStepCallbacks& callbacks, const char* format, ...) __attribute__((format(printf, 2, 3)));

int ExtractEntry(UnzipStepContext& context, UnzipStepCallbacks& callbacks, unsigned index);

} // namespace qz_unzip

struct UnzipArchive
{
    QFile file;
    int64_t fileSize = 0;
    // Bytes found before the first entry; local header offsets are moved by them.
    int64_t extraBytes = 0;
    // The archive path as given, for messages.
    QByteArray archiveName;
    std::vector<qz_unzip::EntryLocation> locations;
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    std::optional<QByteArray> keptPassword;
    bool noMorePasswordRequests = false;
    bool backslashWarningGiven = false;
};
