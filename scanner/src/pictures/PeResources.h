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

class CPeResources
{
public:
    // At most this many names of one type are listed.
    static constexpr size_t kMaxNames = 256;

    // The module's resource directory; nothing when the file is no PE module or has no resources.
    static std::optional<CPeResources> Read(CFileBytes& file);

    // The names of one resource type in directory order (names given as text first, then numbers).
    std::vector<PeResourceName> Names(uint32_t type) const;
    // The data of a resource (its first language); nothing when it is missing, outside the file or longer
    // than maxLength.
    std::optional<QByteArray> Data(CFileBytes& file, uint32_t type, const PeResourceName& name,
                                   uint64_t maxLength) const;

private:
    struct Section
    {
        uint32_t virtualAddress;
        uint32_t rawSize;
        uint32_t rawOffset;
    };
    struct Entry
    {
        PeResourceName name;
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
    std::optional<Entry> Find(uint32_t directoryOffset, const PeResourceName& name) const;

    std::vector<Section> m_sections;
    QByteArray m_directory;
};
