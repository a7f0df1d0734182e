// Named, typed properties of a storage folder, kept in the body of the folder's hidden entry "?Property.sys".
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class CDataStorage;

enum QZE_PropertyType : uint8_t {
    QZ_PROPERTY_UNSET = 0,
    QZ_PROPERTY_LONG = 1,
    QZ_PROPERTY_ULONG = 2,
    QZ_PROPERTY_DOUBLE = 3,
    QZ_PROPERTY_STRING = 4,
    QZ_PROPERTY_BOOL = 5,
};

constexpr uint32_t QZ_PROPERTY_TEXT_MAX = 0xFFFF;  // longest name or string, in UTF-16 units

class CFolderProperty {
public:
    QString name;
    uint8_t type = QZ_PROPERTY_UNSET;
    uint32_t number = 0;  // Long, ULong and Bool
    double real = 0;
    QString text;
};

class CFolderProperties {
public:
    static const QString kEntryName;

    // Finds the folder's property entry and reads it; nothing is created until a changed list is written.
    CFolderProperties(CDataStorage* storage, uint32_t folderHandle);
    // Writes the properties when they changed, then closes the body.
    ~CFolderProperties();
    CFolderProperties(const CFolderProperties&) = delete;
    CFolderProperties& operator=(const CFolderProperties&) = delete;

    bool Find(const QString& name, size_t* index) const;
    int32_t GetPropertyPtr(const QString& name, CFolderProperty** property);
    // 0x80004005 when the name exists already.
    int32_t Insert(const QString& name, CFolderProperty** property);
    void Delete(const QString& name);
    void MarkChanged() { m_changed = true; }

protected:
    int32_t Read();
    int32_t Write();

private:
    // Opens the body of the folder's property entry; with create, adds the entry when the folder has none.
    int32_t OpenBody(bool create);

    CDataStorage* m_storage;
    uint32_t m_folderHandle;
    std::vector<std::unique_ptr<CFolderProperty>> m_properties;
    uint32_t m_bodyHandle = 0xFFFFFFFFu;
    bool m_changed = false;
};
