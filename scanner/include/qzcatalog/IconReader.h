// File icons: the icon groups of an icon or cursor file, of a 32- or 64-bit PE module or of a 16-bit NE
// executable, each collected into a CIcon blob of the images its format mask keeps.
#pragma once

#include "qzcatalog/PictureReader.h"
#include "qzshared/Icon.h"

#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CFileBytes;
class CPeResources;

// Where the icons come from.
constexpr int kIconSourceFile = 0;    // an ".ico" or ".cur" file
constexpr int kIconSourceModule = 1;  // a PE module's resources
constexpr int kIconSourceNe = 2;      // a 16-bit executable's resource table

// Whether mask (CIcon's format mask) keeps an image of this size, colour-count byte, planes and bits per
// pixel: 16, 32 or 48 pixels square in 16 colours, 256 colours or 24-bit colour.
bool IconFormatAccepted(uint32_t mask, uint32_t width, uint32_t height, uint32_t colorCount, uint32_t planes,
                        uint32_t bitCount);

class CIconReader
{
public:
    // At most this many groups, and images in one group, are read.
    static constexpr uint32_t kMaxEntries = 256;
    // An image larger than this is left out: the images a mask keeps are far smaller.
    static constexpr uint32_t kMaxImageBytes = 64u << 10;

    ~CIconReader();
    CIconReader(const CIconReader&) = delete;
    CIconReader& operator=(const CIconReader&) = delete;

    // ".ico" and ".cur" files must pass the icon or cursor check (QZ_E_FAIL otherwise); other files are read
    // as PE modules with icon groups, else as 16-bit executables (with no groups when they are none).
    static int32_t Open(const QString& path, std::unique_ptr<CIconReader>* reader);

    int GetSourceKind() const { return m_kind; }
    // The number of icon groups.
    uint32_t GetImageCount() const { return uint32_t(m_groupNumbers.size()); }
    // Per group: the name of groups named by text (else empty) and the number of numbered ones (else -1).
    const QStringList& GetGroupNames() const { return m_groupNames; }
    const std::vector<int32_t>& GetGroupNumbers() const { return m_groupNumbers; }

    // Kind 1; QZ_E_INVALIDARG for an index not below the count.
    int32_t GetImageInfo(uint32_t index, ParserImageInfo* info) const;
    // The group's images that the default mask keeps, in entry order (QZ_E_INVALIDARG as above; QZ_E_FAIL when
    // the group cannot be read or keeps no image).
    int32_t GetImageThumbnail(uint32_t index, std::unique_ptr<CIcon>* icon);

private:
    struct ImageRef;

    CIconReader();
    bool OpenIconFile(const QString& path);
    bool OpenModule();
    bool OpenNe();
    std::optional<std::vector<ImageRef>> GroupImages(uint32_t index);
    std::optional<QByteArray> ImageBytes(const ImageRef& image);

    std::unique_ptr<CFileBytes> m_file;
    std::unique_ptr<CPeResources> m_resources;
    // Modules: the data record of each group, and of each numbered icon.
    std::vector<std::optional<uint32_t>> m_groupData;
    std::map<int32_t, std::optional<uint32_t>> m_iconData;
    int m_kind = kIconSourceFile;
    QStringList m_groupNames;
    std::vector<int32_t> m_groupNumbers;
    // 16-bit executables: the alignment shift and where the group and icon name records lie.
    uint32_t m_alignShift = 0;
    uint64_t m_groupRecords = 0;
    uint64_t m_iconRecords = 0;
    uint32_t m_iconCount = 0;
};
