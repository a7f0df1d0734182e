// Where the catalogue views get icons for file extensions that the catalogue stores no picture for.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

// The scanner's icons of the extensions it knows. For each size (16, 32, 48 pixels) the caller passes the
// position the icon would get in its list; on return either the index holds the position remembered for the
// extension in this enumeration and the image is null (the caller has the icon already), or the image holds
// the icon for the caller to add. A null index pointer leaves that size out. 0, or 1 when the extension has
// no icon of its own.
class IIconSource {
public:
    virtual ~IIconSource() = default;
    virtual int32_t GetIconForExtension(const QString& extension, int* index16, QImage* icon16, int* index32,
                                        QImage* icon32, int* index48, QImage* icon48) = 0;
    // Forgets the remembered positions (the caller starts new lists); iconType 1 or 2.
    virtual int32_t ClearEnumerationIconOffsets(int32_t iconType) = 0;
};

// The desktop's icon of a file type, for a file named "file." + extension; a null image when there is none.
class IShellIcons {
public:
    virtual ~IShellIcons() = default;
    virtual QImage IconForExtension(const QString& extension, int size) = 0;
};

// The MIME type of the extension and the theme icon of its icon name or generic icon name.
class CThemeShellIcons : public IShellIcons {
public:
    QImage IconForExtension(const QString& extension, int size) override;
};
