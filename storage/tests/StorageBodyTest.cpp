// Item bodies: writing, reading and positioning plain and compressed bodies, typed helpers and name data.
#include "StorageTestSupport.h"

#include "qzshared/QzStatus.h"

#include <QRandomGenerator>

namespace {
// Byte i is (7i + i/13) mod 256, so the sequence does not repeat every 256 bytes and a read from a
// wrong offset shows up: byte 0 is 0, byte 256 is (1792 + 19) mod 256 = 19.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 13) & 0xFF);
    return bytes;
}
}  // namespace

// Writes 100000 bytes in small pieces so the body spans several sectors. It then reopens the
// storage so every byte comes from the file, and checks absolute and relative positioning.
TEST_F(StorageTest, BodyWrittenInPiecesReadsBackAcrossSectors)
{
    CreateAndOpen();
    const QByteArray body = Pattern(100000);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFileW(Root(), "big", QString(), &handle), QZ_S_OK);
    // 100000 = 128 × 777 + 544, so there are 128 full writes and a last one of 544 bytes; the min
    // keeps that write inside the buffer.
    for (int at = 0; at < body.size(); at += 777)
        ASSERT_EQ(m_storage.WriteBlock(handle, body.constData() + at, uint32_t(std::min(777, int(body.size()) - at))),
                  QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    // Reopening drops what is held in memory, so the length and bytes below are read from the
    // file.
    Reopen();
    ASSERT_EQ(m_storage.OpenFile(QStringLiteral("\\big"), QString(), &handle), QZ_S_OK);
    uint32_t length = 0;
    ASSERT_EQ(m_storage.GetFileLength(handle, &length), QZ_S_OK);
    EXPECT_EQ(length, 100000u);
    EXPECT_EQ(ReadBody(handle), body);
    ASSERT_EQ(m_storage.SetFilePosition(handle, 0, 54321), QZ_S_OK);
    char buffer[10];
    uint32_t read = 0;
    ASSERT_EQ(m_storage.ReadBlock(handle, buffer, 10, &read), QZ_S_OK);
    EXPECT_EQ(QByteArray(buffer, 10), body.mid(54321, 10));
    // Origin 1 is relative to the current position: after reading 10 bytes at 54321 the position
    // is 54331, so -54331 returns to the start.
    ASSERT_EQ(m_storage.SetFilePosition(handle, 1, -54331), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), body);
    // Origin 0 counts from the start; 100001 is past the 100000-byte body.
    EXPECT_EQ(m_storage.SetFilePosition(handle, 0, 100001), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

// Overwriting inside a plain body keeps its length and writing at the end grows it; the grown
// length is also seen by name after closing.
TEST_F(StorageTest, UncompressedWritesOverwriteAtThePositionAndGrowTheLength)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "f", QByteArray(3000, 'a'));
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "f", QString(), &handle), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFilePosition(handle, 0, 1020), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(handle, QByteArray(10, 'b').constData(), 10), QZ_S_OK);
    // Origin 2 counts from the end, so "zz" lands after byte 2999 and the length becomes 3002.
    ASSERT_EQ(m_storage.SetFilePosition(handle, 2, 0), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(handle, "zz", 2), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFilePosition(handle, 0, 0), QZ_S_OK);
    QByteArray expected(3000, 'a');
    expected.replace(1020, 10, QByteArray(10, 'b'));
    expected.append("zz");
    EXPECT_EQ(ReadBody(handle), expected);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    uint32_t length = 0;
    ASSERT_EQ(m_storage.GetFileLength(Root(), "f", &length), QZ_S_OK);
    EXPECT_EQ(length, 3002u);
}

// Writes one value with each typed helper and reads them back in the same order through the same
// handle. It then checks that reading past the last value and closing a closed handle are
// reported.
TEST_F(StorageTest, TypedHelpersAndStrings)
{
    CreateAndOpen();
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFileW(Root(), "typed", QString(), &handle), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteByte(handle, 0xAB), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteShort(handle, -2), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteULong(handle, 0x89ABCDEFu), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteDouble(handle, 2.5), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteString(handle, QStringLiteral("héllo")), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFilePosition(handle, 0, 0), QZ_S_OK);
    uint8_t byte = 0;
    int16_t shortValue = 0;
    int32_t longValue = 0;
    double real = 0;
    QString text;
    EXPECT_EQ(m_storage.ReadByte(handle, &byte), QZ_S_OK);
    EXPECT_EQ(m_storage.ReadShort(handle, &shortValue), QZ_S_OK);
    EXPECT_EQ(m_storage.ReadLong(handle, &longValue), QZ_S_OK);
    EXPECT_EQ(m_storage.ReadDouble(handle, &real), QZ_S_OK);
    EXPECT_EQ(m_storage.ReadString(handle, text), QZ_S_OK);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(shortValue, -2);
    // The value written with WriteULong comes back through ReadLong as a signed 32-bit value with
    // the same bits.
    EXPECT_EQ(uint32_t(longValue), 0x89ABCDEFu);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(text, QStringLiteral("héllo"));
    // After the last value the position equals the length, so no further byte can be read.
    EXPECT_EQ(m_storage.ReadByte(handle, &byte), QZ_S_END_OF_DATA);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    // A handle number cannot be closed again once closed.
    EXPECT_EQ(m_storage.CloseFile(handle), QZ_E_WRONG_HANDLE_KIND);
}

// Flag 0x08 stores the body compressed, and ten bytes are kept as one stored chunk. Its word
// 0x800A (length 10 in the low 13 bits, bit 15 for stored data) is written as 0A 80 ahead of the
// text. The stored length is therefore 12, while reading returns the 10 decoded bytes.
TEST_F(StorageTest, ShortCompressedBodyIsOneStoredChunk)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "ten", "0123456789", 0x08);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "ten", QString(), &handle), QZ_S_OK);
    uint32_t length = 0;
    ASSERT_EQ(m_storage.GetFileLength(handle, &length), QZ_S_OK);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(ReadBody(handle), QByteArray("0123456789"));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    const QByteArray bytes = ReadWholeFile(m_path);
    EXPECT_TRUE(bytes.contains(QByteArray("\x0A\x80" "0123456789")));
}

// Compressed bodies can be skipped forward and rewound to the start, and a read that reaches the
// end returns what it got together with QZ_S_END_OF_DATA.
TEST_F(StorageTest, CompressedBodySkipsForwardAndEndsWithEndOfData)
{
    CreateAndOpen();
    const QByteArray body = Pattern(5000);
    AddFileWithBody(Root(), "c", body, 0x08);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "c", QString(), &handle), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFilePosition(handle, 1, 4500), QZ_S_OK);
    char buffer[600];
    uint32_t read = 0;
    // From 4500 only 500 of the 5000 bytes remain, so the 600-byte read stops short.
    EXPECT_EQ(m_storage.ReadBlock(handle, buffer, 600, &read), QZ_S_END_OF_DATA);
    EXPECT_EQ(read, 500u);
    EXPECT_EQ(QByteArray(buffer, 500), body.mid(4500));
    // At the end of the body, an absolute move backwards, a relative move backwards and a move
    // from the end are refused; the rewind to 0 below succeeds.
    EXPECT_EQ(m_storage.SetFilePosition(handle, 0, 10), QZ_E_FAIL);
    EXPECT_EQ(m_storage.SetFilePosition(handle, 1, -1), QZ_E_FAIL);
    EXPECT_EQ(m_storage.SetFilePosition(handle, 2, 0), QZ_E_FAIL);
    ASSERT_EQ(m_storage.SetFilePosition(handle, 0, 0), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), body);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

// A write through a handle opened on an existing compressed body appends to it, and the appended
// bytes are readable after the handle closes.
TEST_F(StorageTest, CompressedBodiesAppendAcrossHandles)
{
    CreateAndOpen();
    const QByteArray text = QString(3000, QLatin1Char('t')).toUtf8();
    AddFileWithBody(Root(), "c", text, 0x08);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "c", QString(), &handle), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(handle, "tail", 4), QZ_S_OK);
    // Pending compressed bytes are unsaved: a rewind would lose them.
    EXPECT_EQ(m_storage.SetFilePosition(handle, 0, 0), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenFile(Root(), "c", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), text + "tail");
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

// Opening, reading and closing a compressed and a plain body must leave the file byte for byte as
// before, so reading alone rewrites no record or sector.
TEST_F(StorageTest, ClosingAfterReadingWritesNothing)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "f", Pattern(5000), 0x08);
    AddFileWithBody(Root(), "g", Pattern(5000));
    // Closing first makes the snapshot hold everything written so far.
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    const QByteArray before = ReadWholeFile(m_path);
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    for (const char* name : {"f", "g"}) {
        uint32_t handle = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.OpenFile(Root(), name, QString(), &handle), QZ_S_OK);
        ReadBody(handle);
        ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    }
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    EXPECT_EQ(ReadWholeFile(m_path), before);
}

// A file created with 6 bytes of name data accepts writes only inside that area, and the bytes not
// written read back as zero.
TEST_F(StorageTest, NameDataThroughTheHandleIsWrittenAtClose)
{
    CreateAndOpen();
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFileW(Root(), "n", QString(), &handle, 6), QZ_S_OK);
    uint32_t length = 0;
    ASSERT_EQ(m_storage.GetFileNameDataLen(handle, &length), QZ_S_OK);
    EXPECT_EQ(length, 6u);
    // Offset 4 plus 3 bytes ends at 7, beyond the 6-byte area, while offset 2 ends at 5 and fits,
    // giving 00 00 "abc" 00.
    EXPECT_EQ(m_storage.SetFileNameData(handle, "abc", 3, 4), QZ_E_FAIL);
    ASSERT_EQ(m_storage.SetFileNameData(handle, "abc", 3, 2), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenFile(Root(), "n", QString(), &handle), QZ_S_OK);
    char buffer[10] = {};
    uint32_t read = 0;
    ASSERT_EQ(m_storage.GetFileNameData(handle, buffer, 10, &read), QZ_S_OK);
    EXPECT_EQ(QByteArray(buffer, int(read)), QByteArray("\0\0abc\0", 6));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

// Removing a body keeps the entry with an empty body, while removing the file drops the entry.
// Removing the body through an open handle discards what was written so far.
TEST_F(StorageTest, RemovingBodiesKeepsOrDropsTheEntry)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "keep", Pattern(2000));
    AddFileWithBody(Root(), "drop", Pattern(2000));
    ASSERT_EQ(m_storage.RemoveFileBody(Root(), "keep"), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFile(Root(), "drop"), QZ_S_OK);
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "drop"), QZ_S_NAME_NOT_FOUND);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "keep", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray());
    ASSERT_EQ(m_storage.WriteBlock(handle, "new", 3), QZ_S_OK);
    // "new" was already written through this handle; after the removal only "again" remains, so
    // writing starts over at offset 0.
    ASSERT_EQ(m_storage.RemoveFileBody(handle), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(handle, "again", 5), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenFile(Root(), "keep", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray("again"));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

// For a compressed body, bytes written but not yet saved go with the removed body, and only later
// writes remain.
TEST_F(StorageTest, RemovingACompressedBodyThroughItsHandleDropsPendingBytes)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "c", Pattern(5000), 0x08);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "c", QString(), &handle), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(handle, "pending", 7), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFileBody(handle), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(handle, "again", 5), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenFile(Root(), "c", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray("again"));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

// A full path can stand in for a folder and name. A path ending in a backslash names no file and
// fails, and a path through a missing folder reports not found rather than failure.
TEST_F(StorageTest, PathFormsOfFiles)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFolder(QStringLiteral("\\x\\y"), QString()), QZ_S_OK);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFileW(QStringLiteral("\\x\\y\\file"), "alias", &handle), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(handle, "data", 4), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    EXPECT_EQ(m_storage.CreateFileW(QStringLiteral("\\x\\y\\"), QString(), &handle), QZ_E_FAIL);
    EXPECT_EQ(m_storage.OpenFile(QStringLiteral("\\x\\z\\file"), QString(), &handle), QZ_S_NAME_NOT_FOUND);
    ASSERT_EQ(m_storage.OpenFile(QStringLiteral("\\x\\y\\file"), QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray("data"));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}
