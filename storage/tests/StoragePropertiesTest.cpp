// Folder properties: typed values in the hidden entry "?Property.sys", written when the folder handle closes.
#include "StorageTestSupport.h"

#include "qzshared/QzStatus.h"

TEST_F(StorageTest, PropertiesSurviveReopenWithEveryType)
{
    CreateAndOpen();
    // Written under two spellings of similar names so that the case-insensitive lookup further
    // down has a neighbouring name it must not confuse.
    const QString longText(3000, QLatin1Char('p'));  // spans more than one 1024-byte sector
    ASSERT_EQ(m_storage.SetFolderPropertyString(Root(), "ParseProfileName", "Default rule"), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFolderPropertyString(Root(), "ParseProfile", longText), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFolderPropertyLong(Root(), "long", -5), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFolderPropertyULong(Root(), "ulong", 0xFFFFFFF0u), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFolderPropertyDouble(Root(), "double", 0.25), QZ_S_OK);
    // Any nonzero value is accepted for a bool; the getter later hands back 1, not the 42 given
    // here.
    ASSERT_EQ(m_storage.SetFolderPropertyBool(Root(), "bool", 42), QZ_S_OK);
    uint32_t sub = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(Root(), "sub", QString(), &sub), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFolderPropertyLong(sub, "depth", 1), QZ_S_OK);
    // The sub-folder's property is set through its own handle, and closing that handle is what
    // stores it in the folder's hidden entry.
    ASSERT_EQ(m_storage.CloseFolder(sub), QZ_S_OK);
    Reopen();

    QString text;
    int32_t longValue = 0;
    uint32_t ulongValue = 0;
    double real = 0;
    int boolean = 0;
    // The name was set with mixed case and is read back in lower case, so property names match
    // without regard to case.
    EXPECT_EQ(m_storage.GetFolderPropertyString(Root(), "parseprofilename", text), QZ_S_OK);
    EXPECT_EQ(text, "Default rule");
    EXPECT_EQ(m_storage.GetFolderPropertyString(Root(), "ParseProfile", text), QZ_S_OK);
    EXPECT_EQ(text, longText);
    EXPECT_EQ(m_storage.GetFolderPropertyLong(Root(), "long", &longValue), QZ_S_OK);
    EXPECT_EQ(longValue, -5);
    EXPECT_EQ(m_storage.GetFolderPropertyULong(Root(), "ulong", &ulongValue), QZ_S_OK);
    EXPECT_EQ(ulongValue, 0xFFFFFFF0u);
    EXPECT_EQ(m_storage.GetFolderPropertyDouble(Root(), "double", &real), QZ_S_OK);
    EXPECT_EQ(real, 0.25);
    EXPECT_EQ(m_storage.GetFolderPropertyBool(Root(), "bool", &boolean), QZ_S_OK);
    EXPECT_EQ(boolean, 1);
    // A property is typed: asking for the bool under the long getter fails instead of converting
    // the value.
    EXPECT_EQ(m_storage.GetFolderPropertyLong(Root(), "bool", &longValue), QZ_E_FAIL);
    // An unknown name gives QZ_E_FAIL, the same status as a type mismatch, so callers cannot tell
    // the two apart.
    EXPECT_EQ(m_storage.GetFolderPropertyLong(Root(), "missing", &longValue), QZ_E_FAIL);
    ASSERT_EQ(m_storage.OpenFolder(Root(), "sub", &sub), QZ_S_OK);
    EXPECT_EQ(m_storage.GetFolderPropertyLong(sub, "depth", &longValue), QZ_S_OK);
    // The hidden entry holds the sub-folder's properties, yet a plain existence check on its name
    // reports it as not found.
    EXPECT_EQ(m_storage.DoesFileExist(sub, "?Property.sys"), QZ_S_NAME_NOT_FOUND);
    ASSERT_EQ(m_storage.CloseFolder(sub), QZ_S_OK);
}

TEST_F(StorageTest, PropertiesKeepOneEntryPerNameAndTheLastType)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.SetFolderPropertyLong(Root(), "Name", 1), QZ_S_OK);
    // "NAME" matches the earlier "Name", so this replaces that long value with a string instead of
    // adding a second property.
    ASSERT_EQ(m_storage.SetFolderPropertyString(Root(), "NAME", "text"), QZ_S_OK);
    ASSERT_EQ(m_storage.SetFolderPropertyString(Root(), "gone", "x"), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFolderProperty(Root(), "Gone"), QZ_S_OK);
    // Removing a name that was never set still reports success.
    ASSERT_EQ(m_storage.RemoveFolderProperty(Root(), "never"), QZ_S_OK);
    Reopen();
    QString text;
    EXPECT_EQ(m_storage.GetFolderPropertyString(Root(), "name", text), QZ_S_OK);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(m_storage.GetFolderPropertyString(Root(), "gone", text), QZ_E_FAIL);
    // Several opens of the storage and the folder add no second hidden entry.
    Reopen();
    ASSERT_EQ(m_storage.SetFolderPropertyBool(Root(), "flag", 1), QZ_S_OK);
    Reopen();
    uint32_t count = 0;
    // The root holds nothing but properties here, so a count of 1 shows the reopen-and-set cycles
    // left a single hidden entry.
    ASSERT_EQ(m_storage.GetFilesCnt(Root(), &count, 0x15), QZ_S_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(StorageTest, TwoHandlesOnOneFolderShareOneHiddenEntry)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFolder(Root(), "d", QString()), QZ_S_OK);
    uint32_t first = QZ_NO_HANDLE, second = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFolder(Root(), "d", &first), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenFolder(Root(), "d", &second), QZ_S_OK);
    // Both load the (still missing) properties; the first to close creates the entry, the second writes into it.
    ASSERT_EQ(m_storage.SetFolderPropertyLong(first, "n", 1), QZ_S_OK);
    // Each handle keeps its own loaded copy. The second handle closes last, so its value 2 is the
    // one read back later.
    ASSERT_EQ(m_storage.SetFolderPropertyLong(second, "n", 2), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(first), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(second), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenFolder(Root(), "d", &first), QZ_S_OK);
    uint32_t count = 0;
    ASSERT_EQ(m_storage.GetFilesCnt(first, &count, 0x15), QZ_S_OK);
    EXPECT_EQ(count, 1u);
    int32_t value = 0;
    ASSERT_EQ(m_storage.GetFolderPropertyLong(first, "n", &value), QZ_S_OK);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(m_storage.CloseFolder(first), QZ_S_OK);
}

TEST_F(StorageTest, ReadingPropertiesNeverRewritesTheFile)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.SetFolderPropertyLong(Root(), "n", 7), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    const QByteArray before = ReadWholeFile(m_path);
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    int32_t value = 0;
    EXPECT_EQ(m_storage.GetFolderPropertyLong(Root(), "n", &value), QZ_S_OK);
    // A failed lookup must not write anything either; the byte comparison below covers both reads.
    EXPECT_EQ(m_storage.GetFolderPropertyLong(Root(), "absent", &value), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    EXPECT_EQ(ReadWholeFile(m_path), before);
}

TEST_F(StorageTest, PropertyTextsLongerThan65535UnitsAreRefused)
{
    CreateAndOpen();
    const QString tooLong(65536, QLatin1Char('x'));
    // 65536 UTF-16 units is one past the limit. Both a value and a name of that length are
    // refused.
    EXPECT_EQ(m_storage.SetFolderPropertyString(Root(), "p", tooLong), QZ_E_FAIL);
    EXPECT_EQ(m_storage.SetFolderPropertyLong(Root(), tooLong, 1), QZ_E_FAIL);
    // 65535 units is the largest length accepted, and it survives a reopen intact.
    EXPECT_EQ(m_storage.SetFolderPropertyString(Root(), "p", tooLong.left(65535)), QZ_S_OK);
    Reopen();
    QString text;
    ASSERT_EQ(m_storage.GetFolderPropertyString(Root(), "p", text), QZ_S_OK);
    EXPECT_EQ(text.size(), 65535);
    uint32_t file = QZ_NO_HANDLE;
    // The handle was never opened, so removing through it fails.
    EXPECT_EQ(m_storage.RemoveFolderProperty(file, "p"), QZ_E_FAIL);
}
