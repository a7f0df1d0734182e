// The resource directory of a 32- or 64-bit PE module, read from the file without loading the module.
#pragma once

#include "FileBytes.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A resource's name: a text, or a number (id) when the text is null.
struct PeResourceName
{
    QString text;
    int32_t id = -1;
};

// A resource of one type: its name and the directory record of its data (its first language), when it has one.
struct PeResource
{
    PeResourceName name;
    std::optional<uint32_t> dataRecord;
};

class CPeResources
{
public:
    // At most this many names of one type are listed.
    static constexpr size_t kMaxNames = 256;

    // The module's resource directory; nothing when the file is no PE module or has no resources.
    static std::optional<CPeResources> Read(CFileBytes& file);

    // The resources of one type in directory order (names given as text first, then numbers). Each name is
    // decoded once: resources that share a name's text share one decoded copy.
    std::vector<PeResource> Resources(uint32_t type) const;
    // The data a resource's data record describes; nothing when it lies outside the file or is longer than
    // maxLength.
    std::optional<QByteArray> Data(CFileBytes& file, uint32_t dataRecord, uint64_t maxLength) const;

private:
    struct Section
    {
        uint32_t virtualAddress;
        uint32_t rawSize;
        uint32_t rawOffset;
    };
    // One directory entry as it stands: its name field (a number, or the offset of a text with the high bit)
    // and its target.
    struct Entry
    {
        uint32_t name;
        uint32_t target;  // offset in the directory
        bool subdirectory;
    };

    // Where an address lies in the file and how many of its section's bytes follow it there.
    struct Span
    {
        uint64_t offset;
        uint64_t available;
    };
    std::optional<Span> RawSpan(uint64_t rva) const;
    std::vector<Entry> Entries(uint32_t directoryOffset) const;
    // The text a name field points at; nothing when it does not lie in the directory.
    std::optional<QString> NameText(uint32_t nameField) const;

    std::vector<Section> m_sections;
    QByteArray m_directory;
};
