// The extract step: one entry of the open archive into the target file.
#include "UnzipArchive.h"

#include "qzcatalog/InputLimits.h"
#include "qzshared/ByteOrder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

using qz::LoadLE;
namespace status = unzip_status;

namespace {

using qz_unzip::Print;

constexpr int64_t kLocalHeaderSize = 30;
constexpr int64_t kEncryptionHeaderSize = 12;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// The keys of traditional ZIP encryption.
class ZipCipher
{
public:
    // Each password byte goes through Update, starting from the fixed initial keys; an empty
    // password leaves the keys at those values.
    explicit ZipCipher(const QByteArray& password)
    {
        for (const char c : password)
            Update(static_cast<uint8_t>(c));
    }

    // Works in place and in sequence: each byte is XORed with a value from key 2, then the keys
    // advance with the decrypted byte. One cipher must therefore see every data byte exactly once,
    // in file order.
    void Decrypt(uint8_t* data, size_t length)
    {
        for (size_t i = 0; i < length; ++i) {
            const uint32_t temp = (m_keys[2] | 2) & 0xFFFF;
            data[i] ^= uint8_t((temp * (temp ^ 1)) >> 8);
            Update(data[i]);
        }
    }

private:
    // One step of the CRC-32 update using zlib's table.
    static uint32_t Crc(uint32_t value, uint8_t byte)
    {
        static const z_crc_t* table = get_crc_table();
        return table[(value ^ byte) & 0xFF] ^ (value >> 8);
    }

    // The keys update in chain order: key 0 takes the byte, key 1 takes key 0's low byte, and key
    // 2 takes key 1's high byte.
    void Update(uint8_t byte)
    {
        m_keys[0] = Crc(m_keys[0], byte);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
        m_keys[2] = Crc(m_keys[2], uint8_t(m_keys[1] >> 24));
    }

    std::array<uint32_t, 3> m_keys{0x12345678u, 0x23456789u, 0x34567890u};
};

// One entry being extracted.
struct Extraction
{
    // Lives only inside ExtractEntry; its references point at the archive, the callbacks and the
    // entry's records at the same index in context.entries and archive.locations.
    Extraction(UnzipArchive& a, const UnzipStepCallbacks& c, const UnzipEntry& e, const qz_unzip::EntryLocation& l,
               unsigned n)
        : archive(a), callbacks(c), entry(e), location(l), number(n)
    {
    }

    UnzipArchive& archive;
    const UnzipStepCallbacks& callbacks;
    const UnzipEntry& entry;
    const qz_unzip::EntryLocation& location;
    unsigned number;          // counted from 1, for messages
    int64_t dataStart = 0;
    // SetUpDecryption and ReadData count this down, so reads stop at the end of this entry's
    // compressed data.
    uint64_t dataLeft = 0;    // compressed bytes still to read
    uint16_t localTime = 0;
    uint16_t localFlags = 0;
    // Set only when an encrypted entry's password passed the check. WriteEncryptedOrPlainEntry
    // uses it to tell encrypted entries from plain ones.
    std::optional<ZipCipher> cipher;
    QFile target;
    uint64_t written = 0;
    uint32_t crc = 0;
};

// Reads the local header; 0 with the data's position, else 3.
int ReadLocalHeader(Extraction& x)
{
    // The central offset is shifted by the bytes found before the archive; for example, offset 0
    // with 100 extra bytes reads the header at 100.
    const int64_t position = int64_t(x.location.offset) + x.archive.extraBytes;
    uint8_t header[kLocalHeaderSize];
    if (position < 0 || position > x.archive.fileSize - kLocalHeaderSize || !x.archive.file.seek(position)
        || x.archive.file.read(reinterpret_cast<char*>(header), kLocalHeaderSize) != kLocalHeaderSize
        || std::memcmp(header, "PK\3\4", 4) != 0) {
        Print(x.callbacks, "file #%u:  bad zipfile offset (%s):  %lld\n", x.number, "local header sig",
              static_cast<long long>(position));
        return status::BadError;
    }
    // Flags and time come from the local header, and PasswordFits checks against these local
    // values.
    x.localFlags = LoadLE<uint16_t>(header + 6);
    x.localTime = LoadLE<uint16_t>(header + 10);
    // The local name and extra lengths can differ from the central ones. Example: a header at 100
    // with an 8-byte name and no extra field puts the data at 138.
    const int64_t start = position + kLocalHeaderSize + LoadLE<uint16_t>(header + 26) + LoadLE<uint16_t>(header + 28);
    if (start > x.archive.fileSize) {
        Print(x.callbacks, "file #%u:  bad zipfile offset (%s):  %lld\n", x.number, "local header length",
              static_cast<long long>(position));
        return status::BadError;
    }
    x.dataStart = start;
    // The full 64-bit size from the location, not the saturated one in the entry record.
    x.dataLeft = x.location.compressedSize;
    return status::Ok;
}

// Reads up to length bytes of the entry's data and decrypts them; 0 bytes at the end of the data, -1 when the
// archive ends early.
int64_t ReadData(Extraction& x, uint8_t* data, uint64_t length)
{
    // Does not seek: callers rely on WriteEntry's seek to dataStart and on reading in order from
    // there.
    const int64_t want = int64_t(std::min<uint64_t>(length, x.dataLeft));
    if (want == 0)
        return 0;
    const int64_t got = x.archive.file.read(reinterpret_cast<char*>(data), want);
    if (got != want)
        return -1;
    x.dataLeft -= uint64_t(got);
    // A short read returns before this, so the cipher never advances over bytes it did not get.
    if (x.cipher)
        x.cipher->Decrypt(data, size_t(got));
    return got;
}

// Whether password opens the entry: the last byte of the decrypted 12-byte header must match the CRC's high
// byte, or the time's high byte when sizes and CRC follow the data.
bool PasswordFits(const Extraction& x, const QByteArray& password, const uint8_t* encryptionHeader)
{
    ZipCipher cipher(password);
    uint8_t header[kEncryptionHeaderSize];
    std::memcpy(header, encryptionHeader, sizeof header);
    cipher.Decrypt(header, sizeof header);
    // When bit 3 is set, the CRC was unknown when the header was written, so the time stands in. A
    // local time of 0x6A3C gives a check byte of 0x6A.
    const uint8_t check = (x.localFlags & 0x0008) ? uint8_t(x.localTime >> 8) : uint8_t(x.entry.crc >> 24);
    return header[kEncryptionHeaderSize - 1] == check;
}

// Finds the password of an encrypted entry: the kept one first, then one question to the password callback.
// Leaves the cipher ready after the encryption header.
int SetUpDecryption(Extraction& x)
{
    uint8_t header[kEncryptionHeaderSize];
    if (x.dataLeft < uint64_t(kEncryptionHeaderSize)) {
        Print(x.callbacks, "   skipping: %-22s  bad encryption header\n", x.entry.name.constData());
        return status::Error;
    }
    if (x.archive.file.read(reinterpret_cast<char*>(header), kEncryptionHeaderSize) != kEncryptionHeaderSize)
        return status::EarlyEnd;
    // The 12 header bytes count toward the compressed size.
    x.dataLeft -= kEncryptionHeaderSize;

    UnzipArchive& archive = x.archive;
    std::optional<QByteArray> password;
    // The kept password is tried without asking, so one answer serves every entry that shares it.
    if (archive.keptPassword && PasswordFits(x, *archive.keptPassword, header))
        password = archive.keptPassword;
    else if (!archive.noMorePasswordRequests) {
        char buffer[kUnzipPasswordRoom] = {};
        // With no callback, the answer is -1, which tries the empty password below.
        const int answer = x.callbacks.password ? x.callbacks.password(buffer, kUnzipPasswordRoom, x.callbacks.userData)
                                                : -1;
        if (answer == status::NoPasswordMemory) {
            Print(x.callbacks, "   skipping: %-22s  unable to get password\n", x.entry.name.constData());
            return status::NoPasswordMemory;
        }
        // -2 still tries the empty password for this entry, but stops all later requests for this
        // archive.
        if (answer == -2)
            archive.noMorePasswordRequests = true;
        // strnlen stops at room minus one, so even an unterminated buffer gives a bounded
        // password; any answer other than 0 tries the empty password.
        const QByteArray given = answer == 0 ? QByteArray(buffer, qsizetype(strnlen(buffer, kUnzipPasswordRoom - 1)))
                                             : QByteArray("");
        // Only a password that passes the check byte is kept; a failing one leaves the kept
        // password unchanged.
        if (PasswordFits(x, given, header)) {
            archive.keptPassword = given;
            password = given;
        }
    }
    if (!password) {
        Print(x.callbacks, "   skipping: %-22s  incorrect password\n", x.entry.name.constData());
        return status::BadPassword;
    }
    // The file is already past the 12 header bytes, so a copy is decrypted and dropped; this
    // brings the fresh cipher to the key state of the first data byte.
    x.cipher.emplace(*password);
    uint8_t skipped[kEncryptionHeaderSize];
    std::memcpy(skipped, header, sizeof skipped);
    x.cipher->Decrypt(skipped, sizeof skipped);
    return status::Ok;
}

// Writes output bytes, checking them against the declared size and the limits on extracted data.
int Emit(Extraction& x, const uint8_t* data, size_t length)
{
    // Checked before writing, so the output never grows beyond the declared size; the limit check
    // gets the running total and the compressed size.
    const uint64_t total = x.written + length;
    if (total > x.location.uncompressedSize || !ExtractionWithinLimits(total, x.location.compressedSize)) {
        Print(x.callbacks, "error:  %s:  data runs past its size or a limit\n", x.entry.name.constData());
        return status::Error;
    }
    if (x.target.write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length)) {
        Print(x.callbacks, "error:  cannot write %s\n", QFile::encodeName(x.target.fileName()).constData());
        return status::WriteFailed;
    }
    x.crc = uint32_t(crc32_z(x.crc, data, length));
    x.written = total;
    return status::Ok;
}

// Copies through the archive's input buffer until ReadData reports the end of the entry.
int CopyStored(Extraction& x)
{
    std::vector<uint8_t>& buffer = x.archive.input;
    for (;;) {
        const int64_t got = ReadData(x, buffer.data(), buffer.size());
        if (got < 0)
            return status::EarlyEnd;
        if (got == 0)
            return status::Ok;
        if (const int result = Emit(x, buffer.data(), size_t(got)); result != status::Ok)
            return result;
    }
}

// Raw deflate (negative window bits mean no zlib header or trailer); each inflate call fills at
// most one output buffer, and Emit writes it out.
int Inflate(Extraction& x)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return status::NoMemory;
    std::vector<uint8_t>& input = x.archive.input;
    std::vector<uint8_t>& output = x.archive.output;
    int result = status::Ok;
    int z = Z_OK;
    while (z != Z_STREAM_END && result == status::Ok) {
        // Input is refilled only after zlib has used all of it. A return of 0 here means the
        // compressed bytes ran out before the stream ended, which is an entry error.
        if (stream.avail_in == 0) {
            const int64_t got = ReadData(x, input.data(), input.size());
            if (got <= 0) {
                result = got < 0 ? status::EarlyEnd : status::Error;
                break;
            }
            stream.next_in = input.data();
            stream.avail_in = uInt(got);
        }
        stream.next_out = output.data();
        stream.avail_out = uInt(output.size());
        z = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR with no input left only means zlib needs more input, so the loop goes on to
        // read.
        if (z != Z_OK && z != Z_STREAM_END && !(z == Z_BUF_ERROR && stream.avail_in == 0)) {
            result = z == Z_MEM_ERROR ? status::NoMemory : status::Error;
            break;
        }
        result = Emit(x, output.data(), output.size() - stream.avail_out);
    }
    // Reached on every path after a successful init, so zlib's state is released on errors too.
    inflateEnd(&stream);
    return result;
}

// Warnings about the stored name that change nothing but go to the print callback.
void WarnAboutName(Extraction& x)
{
    const QByteArray& name = x.entry.name;
    // The backslash warning is given once per archive, for the first host-0 entry whose name has
    // backslashes and no slash.
    if (x.entry.hostSystem == 0 && name.contains('\\') && !name.contains('/') && !x.archive.backslashWarningGiven) {
        Print(x.callbacks, "warning:  %s appears to use backslashes as path separators\n", name.constData());
        x.archive.backslashWarningGiven = true;
    }
    if (name.startsWith('/'))
        Print(x.callbacks, "warning:  stripped absolute path spec from %s\n", name.constData());
}

int WriteEntry(Extraction& x, UnzipStepContext& context)
{
    // Only stored and deflated data is extracted; other listed methods are skipped before the
    // target is created.
    if (x.location.method != kMethodStored && x.location.method != kMethodDeflated) {
        Print(x.callbacks, "   skipping: %-22s  unsupported compression method %u\n", x.entry.name.constData(),
              unsigned(x.location.method));
        return status::Unsupported;
    }
    if (!x.archive.file.seek(x.dataStart))
        return status::EarlyEnd;
    // The password is settled before the target opens, so an entry skipped for its password
    // creates no file.
    if (x.entry.flags & unzip_flag::Encrypted) {
        if (const int result = SetUpDecryption(x); result != status::Ok)
            return result;
    }
    x.target.setFileName(context.targetPath);
    if (context.targetPath.isEmpty() || !x.target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Print(x.callbacks, "error:  cannot create %s\n", QFile::encodeName(context.targetPath).constData());
        return status::WriteFailed;
    }
    if (x.callbacks.sound)
        x.callbacks.sound();
    int result = x.location.method == kMethodStored ? CopyStored(x) : Inflate(x);
    // A failed flush turns success into WriteFailed; the target is closed on every path that
    // reaches here.
    if (result == status::Ok && !x.target.flush())
        result = status::WriteFailed;
    x.target.close();
    if (result != status::Ok)
        return result;
    // Size and CRC are checked only after all data is written. For an encrypted entry, an Error
    // from these checks becomes BadPassword in the caller.
    if (x.written != x.location.uncompressedSize) {
        Print(x.callbacks, "error:  %s:  %llu bytes written, %llu expected\n", x.entry.name.constData(),
              static_cast<unsigned long long>(x.written), static_cast<unsigned long long>(x.location.uncompressedSize));
        return status::Error;
    }
    if (x.crc != x.entry.crc) {
        Print(x.callbacks, "%-22s  bad CRC %08x  (should be %08x)\n", x.entry.name.constData(), x.crc, x.entry.crc);
        return status::Error;
    }
    return status::Ok;
}

// One wrong password in 256 passes the check byte of traditional encryption; the data it decrypts then fails
// to inflate or to match the CRC. For an encrypted entry such a failure counts as a wrong password, which is
// not kept for the next entries.
int WriteEncryptedOrPlainEntry(Extraction& x, UnzipStepContext& context)
{
    const int result = WriteEntry(x, context);
    // Only Error is treated as a wrong password; early ends, write failures and other statuses
    // pass through unchanged.
    if (result != status::Error || !x.cipher)
        return result;
    Print(x.callbacks, "   skipping: %-22s  incorrect password\n", x.entry.name.constData());
    x.archive.keptPassword.reset();
    return status::BadPassword;
}

} // namespace

namespace qz_unzip {

// index must be below the entry count, which UnzipStep checks; messages number entries as index
// plus one.
int ExtractEntry(UnzipStepContext& context, UnzipStepCallbacks& callbacks, unsigned index)
{
    const UnzipEntry& entry = context.entries[index];
    Extraction x(*context.archive, callbacks, entry, context.archive->locations[index], index + 1);
    if (const int result = ReadLocalHeader(x); result != status::Ok)
        return result;
    WarnAboutName(x);
    // MakeEntry also sets bit 0x10 for names ending in a slash, so either test finds those
    // folders.
    const bool folder = entry.name.endsWith('/') || (entry.attributes & 0x10);
    int result = status::Ok;
    // Folders and volume labels still get their local header checked and their name warnings, but
    // write nothing.
    if (!folder && !(entry.flags & unzip_flag::VolumeLabel))
        result = WriteEncryptedOrPlainEntry(x, context);
    // The service callback runs only after success; a true return gives Stopped even though this
    // entry succeeded.
    if (result == status::Ok && callbacks.service && callbacks.service(entry.name.constData(), entry.uncompressedSize))
        return status::Stopped;
    return result;
}

} // namespace qz_unzip
