// Folder properties: a list of named, typed values per folder, stored in the body of the hidden entry
// "?Property.sys" and written back when the folder handle closes, if anything changed.
#include "qzstorage/FolderProperties.h"

#include "StorageHandle.h"

#include "qzshared/CaseFold.h"
#include "qzshared/QzStatus.h"

// Name of the hidden folder item whose body holds the serialized list; OpenBody looks it up under
// this name and, when asked to create, adds it with QZ_ITEM_HIDDEN.
const QString CFolderProperties::kEntryName = QStringLiteral("?Property.sys");

namespace {
// Lookup mask passed to _FindInHandle, so only a hidden file entry of this name counts and deleted
// entries are passed over.
constexpr uint16_t kEntryMask = QZ_MASK_FILES | QZ_MASK_HIDDEN | QZ_MASK_SKIP_DELETED;
// Read caps the stored count at the body length divided by this, so a 40-byte body admits at most
// 10 properties.
constexpr uint32_t kSmallestProperty = 2 + 1 + 1;  // empty name, type, a Bool value

// Names match after case folding, so "Size" and "size" name one property; Find, and through it
// Insert and Delete, all compare this way.
bool SameName(const QString& a, const QString& b)
{
    return FoldCase(a) == FoldCase(b);
}
}  // namespace

// Opens the body without creating it, so a folder with no property entry gets an empty list and no
// new entry. When the body exists but Read fails partway, the properties it already appended are
// dropped, leaving the list either complete or empty.
CFolderProperties::CFolderProperties(CDataStorage* storage, uint32_t folderHandle)
    : m_storage(storage), m_folderHandle(folderHandle)
{
    if (OpenBody(false) == QZ_S_OK && Read() != QZ_S_OK)
        m_properties.clear();
}

// The entry is created only now, and only when something changed, so reading properties never adds
// an item to the folder. The body handle is closed whether or not Write succeeded.
CFolderProperties::~CFolderProperties()
{
    if (m_changed && OpenBody(true) == QZ_S_OK)
        Write();
    if (m_bodyHandle != QZ_NO_HANDLE)
        m_storage->CloseFile(m_bodyHandle);
}

// Returns QZ_S_OK at once when the body is already open. Without create, a missing entry fails.
// With create, only QZ_S_NAME_NOT_FOUND leads to adding the hidden item, and any other lookup
// failure still fails. On success the result is that of SetSectorIncreaseSize.
int32_t CFolderProperties::OpenBody(bool create)
{
    if (m_bodyHandle != QZ_NO_HANDLE)
        return QZ_S_OK;
    // Looked up again before it is created: another handle on the folder may have created the entry since.
    uint32_t address = QZ_ADDR_NONE;
    const int32_t found = m_storage->_FindInHandle(m_folderHandle, kEntryName, kEntryMask, &address, nullptr);
    const bool ready = found == QZ_S_OK
        || (create && found == QZ_S_NAME_NOT_FOUND
            && m_storage->_AddFolderItem(m_storage->_FolderAddress(m_folderHandle), QZ_ITEM_HIDDEN, kEntryName,
                                         QString(), &address, nullptr, 0, nullptr, nullptr, nullptr, 0)
                   == QZ_S_OK);
    if (!ready || m_storage->_OpenBody(address, &m_bodyHandle) != QZ_S_OK) {
        // Reset so the destructor does not close a handle that was never opened, and so a later
        // call tries again.
        m_bodyHandle = QZ_NO_HANDLE;
        return QZ_E_FAIL;
    }
    return m_storage->SetSectorIncreaseSize(m_bodyHandle, QZ_DEFAULT_SECTOR_INCREASE);
}

// Linear scan that returns the first match; index may be null when only presence is wanted.
bool CFolderProperties::Find(const QString& name, size_t* index) const
{
    for (size_t i = 0; i < m_properties.size(); ++i) {
        if (SameName(m_properties[i]->name, name)) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

// The pointer refers to an object owned by a unique_ptr in m_properties. It therefore stays valid
// when later inserts grow the vector, until that property is deleted or this object is destroyed.
// On failure *property is left untouched.
int32_t CFolderProperties::GetPropertyPtr(const QString& name, CFolderProperty** property)
{
    size_t index = 0;
    if (!Find(name, &index))
        return QZ_E_FAIL;
    *property = m_properties[index].get();
    return QZ_S_OK;
}

// Refuses a name already present under case folding. The new property gets only its name, and the
// caller fills in the value. m_changed is not set here; _SetProperty sets it through MarkChanged.
int32_t CFolderProperties::Insert(const QString& name, CFolderProperty** property)
{
    if (Find(name, nullptr))
        return QZ_E_FAIL;
    m_properties.push_back(std::make_unique<CFolderProperty>());
    m_properties.back()->name = name;
    *property = m_properties.back().get();
    return QZ_S_OK;
}

// Removing an absent name does nothing and leaves m_changed as it was.
void CFolderProperties::Delete(const QString& name)
{
    size_t index = 0;
    if (Find(name, &index)) {
        m_properties.erase(m_properties.begin() + static_cast<ptrdiff_t>(index));
        m_changed = true;
    }
}

// Body layout: an int32 count, then for each property a uint16 count of UTF-16 units, the name as
// little-endian units, a type byte and the value. Read only fills an empty list and always starts
// from offset zero.
int32_t CFolderProperties::Read()
{
    if (!m_properties.empty() || m_storage->SetFilePosition(m_bodyHandle, 0, 0) != QZ_S_OK)
        return QZ_E_FAIL;
    uint32_t length = 0;
    int32_t count = 0;
    // An unreadable or unset length, an unreadable count, or a count of zero or less all mean an
    // empty list and count as success, so a freshly created empty body reads as no properties.
    if (m_storage->GetFileLength(m_bodyHandle, &length) != QZ_S_OK || length == QZ_ADDR_NONE
        || m_storage->ReadInt(m_bodyHandle, &count) != QZ_S_OK || count <= 0)
        return QZ_S_OK;
    // A count the body cannot hold is damage, not a reason to allocate.
    if (uint32_t(count) > length / kSmallestProperty)
        return QZ_E_FAIL;
    // Reads units code units as 2 * units bytes and assembles each unit low byte first; units of
    // zero gives an empty text.
    auto readText = [this](uint16_t units, QString* text) {
        QByteArray bytes(2 * units, '\0');
        uint32_t read = 0;
        if (m_storage->ReadBlock(m_bodyHandle, bytes.data(), uint32_t(bytes.size()), &read) != QZ_S_OK)
            return false;
        text->resize(units);
        for (uint16_t i = 0; i < units; ++i)
            (*text)[i] = QChar(char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8)));
        return true;
    };
    for (int32_t i = 0; i < count; ++i) {
        auto property = std::make_unique<CFolderProperty>();
        uint16_t units = 0;
        uint8_t type = 0;
        if (m_storage->ReadUShort(m_bodyHandle, &units) != QZ_S_OK || !readText(units, &property->name)
            || m_storage->ReadByte(m_bodyHandle, &type) != QZ_S_OK)
            return QZ_E_FAIL;
        property->type = type;
        bool ok = false;
        // LONG and ULONG share the 32-bit number field and differ only in the type byte. Any type
        // not listed leaves ok false, so one unknown type fails the whole Read, and the
        // constructor then discards the list.
        switch (type) {
        case QZ_PROPERTY_LONG:
        case QZ_PROPERTY_ULONG:
            ok = m_storage->ReadULong(m_bodyHandle, &property->number) == QZ_S_OK;
            break;
        case QZ_PROPERTY_DOUBLE:
            ok = m_storage->ReadDouble(m_bodyHandle, &property->real) == QZ_S_OK;
            break;
        case QZ_PROPERTY_STRING:
            ok = m_storage->ReadUShort(m_bodyHandle, &units) == QZ_S_OK && readText(units, &property->text);
            break;
        case QZ_PROPERTY_BOOL: {
            uint8_t value = 0;
            ok = m_storage->ReadByte(m_bodyHandle, &value) == QZ_S_OK;
            // A stored nonzero byte becomes 1, so number is 0 or 1 for every Bool read here.
            property->number = value ? 1 : 0;
            break;
        }
        default:
            break;
        }
        if (!ok)
            return QZ_E_FAIL;
        m_properties.push_back(std::move(property));
    }
    return QZ_S_OK;
}

// Rewrites the body from offset zero in Read's layout. The count leaves out QZ_PROPERTY_UNSET
// entries, which the loop also skips, so the count matches the records written. Read stops after
// that many records, so bytes left over from a longer earlier list are never read back.
int32_t CFolderProperties::Write()
{
    const uint32_t body = m_bodyHandle;
    if (m_storage->SetFilePosition(body, 0, 0) != QZ_S_OK)
        return QZ_E_FAIL;
    int32_t count = 0;
    for (const auto& property : m_properties)
        count += property->type != QZ_PROPERTY_UNSET ? 1 : 0;
    // Each later step runs only while status is QZ_S_OK; the first failure ends the loop and is
    // returned.
    int32_t status = m_storage->WriteInt(body, count);
    for (const auto& property : m_properties) {
        if (status != QZ_S_OK)
            break;
        if (property->type == QZ_PROPERTY_UNSET)
            continue;
        // The name length is in UTF-16 units, truncated to 16 bits; _SetProperty keeps names
        // within QZ_PROPERTY_TEXT_MAX.
        status = m_storage->WriteUShort(body, uint16_t(property->name.size()));
        if (status == QZ_S_OK)
            status = m_storage->WriteString(body, property->name, true);
        if (status == QZ_S_OK)
            status = m_storage->WriteByte(body, property->type);
        if (status != QZ_S_OK)
            break;
        switch (property->type) {
        case QZ_PROPERTY_LONG:
        case QZ_PROPERTY_ULONG:
            status = m_storage->WriteULong(body, property->number);
            break;
        case QZ_PROPERTY_DOUBLE:
            status = m_storage->WriteDouble(body, property->real);
            break;
        case QZ_PROPERTY_STRING:
            status = m_storage->WriteUShort(body, uint16_t(property->text.size()));
            if (status == QZ_S_OK)
                status = m_storage->WriteString(body, property->text, true);
            break;
        // Bool lands here and is written as one byte, 0 or 1, matching the Bool case in Read.
        default:
            status = m_storage->WriteByte(body, property->number ? 1 : 0);
            break;
        }
    }
    // m_changed is cleared only when every record was written.
    if (status == QZ_S_OK)
        m_changed = false;
    return status;
}

// The property operations of CDataStorage.

int32_t CDataStorage::_PropertiesOf(uint32_t folder, CFolderProperties** properties)
{
    // Fails unless folder is an open folder handle. On first use the CFolderProperties is created
    // here and reads the stored body. It then stays on the handle, and its destructor writes
    // changes back when the handle's properties are destroyed.
    CStorageHandle* h = _Handle(folder, QZ_HANDLE_FOLDER);
    if (!h)
        return QZ_E_FAIL;
    if (!h->properties)
        h->properties = std::make_unique<CFolderProperties>(this, folder);
    *properties = h->properties.get();
    return QZ_S_OK;
}

int32_t CDataStorage::_FindProperty(uint32_t folder, const QString& name, CFolderProperty** property)
{
    CFolderProperties* properties = nullptr;
    if (_PropertiesOf(folder, &properties) != QZ_S_OK)
        return QZ_E_FAIL;
    return properties->GetPropertyPtr(name, property);
}

// Names and texts longer than QZ_PROPERTY_TEXT_MAX units are refused before anything is loaded.
int32_t CDataStorage::_SetProperty(uint32_t folder, const QString& name, const CFolderProperty& value)
{
    CFolderProperties* properties = nullptr;
    if (name.size() > qsizetype(QZ_PROPERTY_TEXT_MAX) || value.text.size() > qsizetype(QZ_PROPERTY_TEXT_MAX)
        || _PropertiesOf(folder, &properties) != QZ_S_OK)
        return QZ_E_FAIL;
    CFolderProperty* property = nullptr;
    // Get-or-insert: an existing property is overwritten in place, otherwise a new one is appended
    // at the end of the list.
    if (properties->GetPropertyPtr(name, &property) != QZ_S_OK && properties->Insert(name, &property) != QZ_S_OK)
        return QZ_E_FAIL;
    // All four value fields are copied whatever the type, so a property first set as a string and
    // then as a number loses its text and changes type. It is marked changed even when the new
    // value equals the old one.
    property->type = value.type;
    property->number = value.number;
    property->real = value.real;
    property->text = value.text;
    properties->MarkChanged();
    return QZ_S_OK;
}

// The stored type must equal the requested one exactly, so a value set with SetFolderPropertyULong
// is not found by GetFolderPropertyLong, which returns QZ_E_FAIL.
int32_t CDataStorage::_GetProperty(uint32_t folder, const QString& name, int type, CFolderProperty** property)
{
    if (_FindProperty(folder, name, property) != QZ_S_OK || (*property)->type != type)
        return QZ_E_FAIL;
    return QZ_S_OK;
}

int32_t CDataStorage::SetFolderPropertyLong(uint32_t folder, const QString& name, int32_t value)
{
    CFolderProperty property;
    property.type = QZ_PROPERTY_LONG;
    // The signed value is kept as its bit pattern: -1 is stored as 0xFFFFFFFF, and
    // GetFolderPropertyLong casts it back to -1.
    property.number = static_cast<uint32_t>(value);
    return _SetProperty(folder, name, property);
}

int32_t CDataStorage::SetFolderPropertyULong(uint32_t folder, const QString& name, uint32_t value)
{
    CFolderProperty property;
    property.type = QZ_PROPERTY_ULONG;
    property.number = value;
    return _SetProperty(folder, name, property);
}

int32_t CDataStorage::SetFolderPropertyDouble(uint32_t folder, const QString& name, double value)
{
    CFolderProperty property;
    property.type = QZ_PROPERTY_DOUBLE;
    property.real = value;
    return _SetProperty(folder, name, property);
}

int32_t CDataStorage::SetFolderPropertyString(uint32_t folder, const QString& name, const QString& value)
{
    CFolderProperty property;
    property.type = QZ_PROPERTY_STRING;
    property.text = value;
    return _SetProperty(folder, name, property);
}

int32_t CDataStorage::SetFolderPropertyBool(uint32_t folder, const QString& name, int value)
{
    CFolderProperty property;
    property.type = QZ_PROPERTY_BOOL;
    // Any nonzero value is stored as 1.
    property.number = value ? 1 : 0;
    return _SetProperty(folder, name, property);
}

int32_t CDataStorage::GetFolderPropertyLong(uint32_t folder, const QString& name, int32_t* value)
{
    CFolderProperty* property = nullptr;
    const int32_t status = _GetProperty(folder, name, QZ_PROPERTY_LONG, &property);
    // A null value pointer is allowed, which turns the call into a typed existence check.
    if (status == QZ_S_OK && value)
        *value = static_cast<int32_t>(property->number);
    return status;
}

int32_t CDataStorage::GetFolderPropertyULong(uint32_t folder, const QString& name, uint32_t* value)
{
    CFolderProperty* property = nullptr;
    const int32_t status = _GetProperty(folder, name, QZ_PROPERTY_ULONG, &property);
    if (status == QZ_S_OK && value)
        *value = property->number;
    return status;
}

int32_t CDataStorage::GetFolderPropertyDouble(uint32_t folder, const QString& name, double* value)
{
    CFolderProperty* property = nullptr;
    const int32_t status = _GetProperty(folder, name, QZ_PROPERTY_DOUBLE, &property);
    if (status == QZ_S_OK && value)
        *value = property->real;
    return status;
}

int32_t CDataStorage::GetFolderPropertyString(uint32_t folder, const QString& name, QString& value)
{
    CFolderProperty* property = nullptr;
    const int32_t status = _GetProperty(folder, name, QZ_PROPERTY_STRING, &property);
    // On failure value keeps whatever it held.
    if (status == QZ_S_OK)
        value = property->text;
    return status;
}

int32_t CDataStorage::GetFolderPropertyBool(uint32_t folder, const QString& name, int* value)
{
    CFolderProperty* property = nullptr;
    const int32_t status = _GetProperty(folder, name, QZ_PROPERTY_BOOL, &property);
    if (status == QZ_S_OK && value)
        *value = static_cast<int>(property->number);
    return status;
}

int32_t CDataStorage::RemoveFolderProperty(uint32_t folder, const QString& name)
{
    // Unlike the other operations, this does not load the properties. On a handle where no
    // property has yet been read or set, it returns QZ_E_FAIL and leaves the stored list
    // untouched. An absent name still returns QZ_S_OK.
    CStorageHandle* h = _Handle(folder, QZ_HANDLE_FOLDER);
    if (!h || !h->properties)
        return QZ_E_FAIL;
    h->properties->Delete(name);
    return QZ_S_OK;
}
