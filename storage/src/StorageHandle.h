// One entry of a storage's handle table: free, or an open folder, item body or index file.
#pragma once

#include "qzstorage/DataStorage.h"
#include "qzstorage/FolderProperties.h"

#include <array>
#include <memory>

constexpr uint32_t QZ_CHUNK_SIZE = 4096;
constexpr uint32_t QZ_CHUNK_WORD_LENGTH = 0x1FFF;
constexpr uint16_t QZ_CHUNK_STORED = 0x8000;
constexpr uint16_t QZ_CHUNK_LOW_BYTES = 0x4000;
constexpr uint16_t QZ_CHUNK_HALVED = 0x2000;

// The chunk state of a compressed body. The buffers hold bytes only up to their fill; the coder's dictionary
// is made, zeroed, for the first chunk written, so a body opened for reading costs no clearing.
struct CCompressionState {
    enum Mode { idle, reading, writing };
    Mode mode = idle;
    std::unique_ptr<uint16_t[]> dictionary;
    uint16_t fill = 0;
    uint16_t readPosition = 0;
    std::array<uint8_t, QZ_CHUNK_SIZE> chunk;
    std::array<uint8_t, QZ_CHUNK_SIZE> coded;
};

struct CStorageHandle {
    QZE_HandleType kind = QZ_HANDLE_FREE;
    QString path;

    // Folder handles: the folder header's address and the folder's properties, made on first use.
    uint32_t folderAddress = QZ_ADDR_NONE;
    std::unique_ptr<CFolderProperties> properties;

    // Body handles.
    bool dirty = false;
    bool nameDataChanged = false;
    uint32_t itemAddress = QZ_ADDR_NONE;
    CFolderItem item{CFolderItem::toBeRead};
    uint32_t sectorAddress = QZ_ADDR_NONE;
    CDataSectorHeader sector;
    uint64_t sectorPosition = 0;  // body position of the current sector's first byte
    uint32_t offset = 0;          // inside the current sector
    uint64_t sectorSteps = 0;     // sectors followed from the first one: bounds a damaged, cyclic chain
    uint32_t increaseSize = QZ_DEFAULT_SECTOR_INCREASE;
    std::unique_ptr<CCompressionState> compression;

    // Index handles.
    std::unique_ptr<IX_DESC> index;

    bool Compressed() const { return compression != nullptr; }
    // Written data the file does not hold yet (a dirty record, or coded bytes waiting in the chunk buffer).
    bool Unsaved() const
    {
        return dirty || (compression && compression->mode == CCompressionState::writing && compression->fill);
    }
};
