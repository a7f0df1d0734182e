/*
 * Splits a path into location (drive letter or \\server\share), directory, file name and
 * extension, and joins them again by plain concatenation. SetPath picks the type: UNC, absolute
 * when the directory starts with a slash, otherwise relative. It stores the parts with a level
 * count taken from the directory's slashes. GetDir walks those slashes to return one directory
 * name by index, and the setters replace single parts without splitting the rest again.
 * CheckFileName checks a single name component against its length, the dot names and forbidden
 * characters.
 */
#include "qzshared/Path.h"

CPath::CPath(const QString& path)
{
    SetPath(path);
}

CPath::Parts CPath::Split(const QString& path, bool allowDrive)
{
    Parts parts;
    qsizetype start = 0;
    // Only a colon in the second position marks a drive, as in "C:dir\a"; a colon anywhere else
    // stays part of the text.
    if (allowDrive && path.size() >= 2 && path.at(1) == u':') {
        parts.drive = path.left(2);
        start = 2;
    }
    qsizetype nameStart = start;
    // The directory keeps its trailing slash; with no slash it is empty and everything after the
    // drive is the name.
    for (qsizetype i = path.size() - 1; i >= start; --i) {
        if (IsSlash(path.at(i))) {
            nameStart = i + 1;
            break;
        }
    }
    parts.directory = path.mid(start, nameStart - start);
    const QString name = path.mid(nameStart);
    // Only the last dot starts the extension, which keeps the dot: "a.tar.gz" gives "a.tar" and
    // ".gz", and ".cfg" leaves an empty file name.
    const qsizetype dot = name.lastIndexOf(u'.');
    parts.fileName = dot < 0 ? name : name.left(dot);
    parts.extension = dot < 0 ? QString() : name.mid(dot);
    return parts;
}

int CPath::CountLevels(const QString& directory)
{
    if (directory.size() < 2)
        return 0;
    // A leading slash is not counted, so "\a\b\" and "a\b\" both have 2 levels, and a
    // one-character directory has none.
    const qsizetype from = IsSlash(directory.at(0)) ? 1 : 0;
    int levels = 0;
    for (qsizetype i = from; i < directory.size(); ++i)
        levels += IsSlash(directory.at(i)) ? 1 : 0;
    return levels;
}

int CPath::SetPath(const QString& path)
{
    // Reset first, so a rejected UNC path leaves the object marked not set while its old parts
    // stay unchanged.
    m_type = QZE_PATH_NOT_SET;
    Parts parts;
    QZE_PathType type;
    if (path.size() >= 2 && IsSlash(path.at(0)) && IsSlash(path.at(1))) {
        // \\server\share\rest: the location ends before the second slash after the two leading ones.
        qsizetype slash = -1;
        int found = 0;
        for (qsizetype i = 2; i < path.size(); ++i) {
            if (IsSlash(path.at(i)) && ++found == 2) {
                slash = i;
                break;
            }
        }
        // "\\server" alone, or "\\server\share" with no slash after the share, is rejected.
        if (slash < 0)
            return 0;
        // Split runs without drive detection on the text from that slash, so the directory starts
        // with a slash: "\\srv\sh\d\f.txt" gives location "\\srv\sh", directory "\d\", name "f"
        // and extension ".txt".
        parts = Split(path.mid(slash), false);
        parts.drive = path.left(slash);
        type = QZE_PATH_UNC;
    } else {
        parts = Split(path, true);
        type = !parts.directory.isEmpty() && IsSlash(parts.directory.at(0)) ? QZE_PATH_ABSOLUTE : QZE_PATH_RELATIVE;
    }
    m_location = parts.drive;
    m_directory = parts.directory;
    m_fileName = parts.fileName;
    m_extension = parts.extension;
    m_levels = CountLevels(m_directory);
    m_type = type;
    return 1;
}

QString CPath::GetDir(int index) const
{
    if (index == -1)
        return m_directory;
    if (index < 0)
        return QString();
    // For absolute and UNC paths the leading slash is skipped, so index 0 names the first
    // directory: "\a\b\" gives "a" for 0 and "b" for 1.
    qsizetype i = (m_type == QZE_PATH_ABSOLUTE || m_type == QZE_PATH_UNC) ? 1 : 0;
    for (int skipped = 0; skipped < index; ++i) {
        if (i >= m_directory.size())
            return QString();
        if (IsSlash(m_directory.at(i)))
            ++skipped;
    }
    qsizetype end = i;
    while (end < m_directory.size() && !IsSlash(m_directory.at(end)))
        ++end;
    // An index that lands on the end of the directory returns an empty string.
    return i < m_directory.size() ? m_directory.mid(i, end - i) : QString();
}

int CPath::GetDir(int index, QString& dir) const
{
    // Index -1 means the whole directory; only indices outside -1..m_levels return 0.
    if (index > m_levels || index < -1)
        return 0;
    dir = GetDir(index);
    return 1;
}

QString CPath::GetPath() const
{
    return m_location + m_directory + m_fileName + m_extension;
}

int CPath::GetPath(QString& path) const
{
    path = GetPath();
    return 1;
}

CPath::operator const char16_t*() const
{
    // The text is kept in m_text, so the pointer lasts only until the next conversion or the
    // object's destruction.
    m_text = GetPath();
    return reinterpret_cast<const char16_t*>(m_text.utf16());
}

int CPath::GetLocation(QString& location) const
{
    location = m_location + m_directory;
    return 1;
}

int CPath::GetDrive(QString& drive) const
{
    drive = m_location;
    return 1;
}

int CPath::GetFileName(QString& name) const
{
    name = m_fileName;
    return 1;
}

int CPath::GetExtension(QString& extension) const
{
    extension = m_extension;
    return 1;
}

int CPath::GetFileNameWithExt(QString& name) const
{
    name = m_fileName + m_extension;
    return 1;
}

int CPath::SetFilename(const QString& name)
{
    m_fileName = name;
    return 1;
}

int CPath::SetFilenameWithExt(const QString& name)
{
    // Split also handles slashes here, so a name given with a directory keeps only its last
    // component.
    const Parts parts = Split(name, true);
    m_fileName = parts.fileName;
    m_extension = parts.extension;
    return 1;
}

int CPath::SetExtension(const QString& extension)
{
    // The dot is added when missing: "txt" and ".txt" both store ".txt", and an empty argument
    // stores ".".
    m_extension = extension.startsWith(u'.') ? extension : QStringLiteral(".") + extension;
    return 1;
}

int CPath::RemoveLowestLevel()
{
    if (m_type == QZE_PATH_NOT_SET || m_levels == 0 || m_directory.size() < 3)
        return 0;
    // Starting just before the trailing slash finds the slash that opens the last directory:
    // "\a\b\" becomes "\a\".
    qsizetype i = m_directory.size() - 2;
    while (i >= 0 && !IsSlash(m_directory.at(i)))
        --i;
    m_directory.truncate(i + 1);
    m_directory.squeeze();
    --m_levels;
    return 1;
}

int32_t CheckFileName(const QString& name, int strict, qsizetype* badAt)
{
    if (badAt)
        *badAt = -1;
    // -1 for an empty name or one over 256 characters; -2 for "." or "..", and for a forbidden
    // character, whose index goes to badAt.
    if (name.isEmpty() || name.size() > 256)
        return -1;
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        return -2;
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    static const QString strictForbidden = QStringLiteral("+,;=[]");
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Control characters below 0x20 are always refused, and strict mode also refuses + , ; = [
        // ].
        if (c.unicode() < 0x20 || forbidden.contains(c) || (strict && strictForbidden.contains(c))) {
            if (badAt)
                *badAt = i;
            return -2;
        }
    }
    return 0;
}
