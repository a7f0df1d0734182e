// CVarData: the holder of one typed value, the unit in which item data (an item's text, thumbnail, icon and
// metadata) passes into and out of a volume. A holder owns its payload, lends it, or knows only a type and a
// size (header only).
//
// Types: 1 icon (CIcon*), 2 and 3 bitmap (QImage*), 4 and 5 thumbnail (CDib*), 6 ANSI text (Windows-1252,
// NUL-terminated), 7 UTF-16 text (NUL-terminated), 8 and 9 valid without payload operations, 10 binary block.
// Text and blocks handed over with AttachData must come from new[]; the holder frees them with delete[].
#pragma once

#include <QString>

#include <cstdint>

class CDib;
class CIcon;
class QImage;

enum : uint8_t {
    QZ_VAR_EMPTY = 0,
    QZ_VAR_ICON = 1,
    QZ_VAR_BITMAP = 2,
    QZ_VAR_BITMAP2 = 3,
    QZ_VAR_THUMBNAIL = 4,
    QZ_VAR_THUMBNAIL2 = 5,
    QZ_VAR_ANSI_TEXT = 6,
    QZ_VAR_TEXT = 7,
    QZ_VAR_RESERVED8 = 8,
    QZ_VAR_RESERVED9 = 9,
    QZ_VAR_BLOCK = 10,
    QZ_VAR_DETACHED = 255,  // a thumbnail or block was detached: holds nothing
};

class CVarData {
public:
    CVarData() = default;
    virtual ~CVarData();
    CVarData(const CVarData&) = delete;
    CVarData& operator=(const CVarData&) = delete;

    uint8_t GetType() const { return m_type; }
    uint32_t GetSize() const { return m_size; }
    bool IsHeaderOnly() const { return m_headerOnly; }
    static bool IsTypeValid(uint8_t type) { return type >= 1 && type <= 10; }

    // Clears the holder; for a valid type records type and size without payload. 0, or 0x80004005.
    int32_t SetTypeAndSize(uint8_t type, uint32_t size);
    // Frees an owned payload by its type (nothing for a header-only holder); the type becomes 0.
    void Clear();

    // Setting copies the caller's value, attaching takes ownership; each clears the holder first.
    int32_t SetData(const char* text);
    int32_t SetData(const char16_t* text);
    int32_t AttachData(char* text);
    int32_t AttachData(char16_t* text);
    int32_t AttachData(uint8_t type, QImage* bitmap);     // type 2 or 3
    int32_t AttachData(CIcon* icon);                      // type 1
    int32_t AttachData(uint8_t type, CDib* thumbnail);    // type 4 or 5
    int32_t AttachData(uint8_t type, uint8_t* block, uint32_t size);  // type 10 only

    // Copy out at most length characters, the last one always the terminator.
    int32_t GetData(char* buffer, int length) const;
    int32_t GetData(char16_t* buffer, int length) const;
    // Type 6 decoded from Windows-1252, type 7 as it is.
    int32_t GetData(QString& text) const;

    // Lending: the holder keeps ownership.
    int32_t GetTextPtr(const char** text) const;
    int32_t GetTextPtr(const char16_t** text) const;
    int32_t GetData(QImage** bitmap) const;
    int32_t GetData(CIcon** icon) const;
    int32_t GetData(CDib** thumbnail) const;
    int32_t GetData(uint8_t** block) const;

    // Detaching: ownership passes to the caller; the holder reads type 255 after a thumbnail or block,
    // else 0.
    int32_t DetachData(char** text);
    int32_t DetachData(char16_t** text);
    int32_t DetachData(QImage** bitmap);
    int32_t DetachData(CIcon** icon);
    int32_t DetachData(CDib** thumbnail);
    int32_t DetachData(uint8_t** block);
    // Moves this holder's value into target (which is cleared first). 1 when this holder holds nothing,
    // 0 for a header-only holder (target gets type and flag, size 0), else the typed detach's result.
    int32_t DetachData(CVarData* target);

private:
    bool Holds(uint8_t type) const { return m_type == type && !m_headerOnly && m_data; }
    bool HoldsText() const;
    bool HoldsBitmap() const;
    bool HoldsThumbnail() const;
    void TakeOver(uint8_t type, void* data, uint32_t size);
    void Release(uint8_t emptyType);

    uint8_t m_type = QZ_VAR_EMPTY;
    uint32_t m_size = 0;
    bool m_headerOnly = false;
    void* m_data = nullptr;
};
