// File-system paths split into location, directory, file name and extension.
// Both slash kinds are accepted; drive (C:\...), UNC (\\server\share\...), relative and POSIX absolute paths parse.
#pragma once

#include <QString>

#include <cstdint>

enum QZE_PathType : int32_t {
    QZE_PATH_NOT_SET = 0,
    QZE_PATH_RELATIVE = 1,
    QZE_PATH_ABSOLUTE = 2,
    QZE_PATH_UNC = 3,
};

class CPath {
public:
    CPath() = default;
    CPath(const QString& path);
    CPath(const CPath&) = default;
    CPath& operator=(const CPath&) = default;
    virtual ~CPath() = default;

    // 1 set, 0 failed (a malformed UNC path; the type becomes 0 and the other fields stay).
    int SetPath(const QString& path);

    QZE_PathType GetPathType() const { return m_type; }
    int IsRelativePath() const { return m_type == QZE_PATH_RELATIVE; }
    int GetDirCount() const { return m_levels; }

    // index -1: the whole directory part; otherwise the index-th level without slashes (empty past the last).
    QString GetDir(int index) const;
    // 0 when index is greater than the level count (dir untouched), else 1.
    int GetDir(int index, QString& dir) const;

    QString GetPath() const;
    int GetPath(QString& path) const;
    // The joined path; the pointer stays valid until the next conversion, change or destruction.
    operator const char16_t*() const;

    int GetLocation(QString& location) const;
    int GetDrive(QString& drive) const;
    int GetFileName(QString& name) const;
    int GetExtension(QString& extension) const;
    int GetExtName(QString& extension) const { return GetExtension(extension); }
    int GetFileNameWithExt(QString& name) const;

    int SetFilename(const QString& name);
    int SetFilenameWithExt(const QString& name);
    int SetExtension(const QString& extension);
    int RemoveLowestLevel();

protected:
    static bool IsSlash(QChar c) { return c == u'\\' || c == u'/'; }

private:
    struct Parts {
        QString drive, directory, fileName, extension;
    };
    static Parts Split(const QString& path, bool allowDrive);
    static int CountLevels(const QString& directory);

    QString m_location;
    QString m_directory;
    QString m_fileName;
    QString m_extension;
    int32_t m_levels = 0;
    QZE_PathType m_type = QZE_PATH_NOT_SET;
    mutable QString m_text;
};

// Validates one name typed by the user: -1 empty or longer than 256 characters; -2 a forbidden character
// (" * / : < > ? \ | always, + , ; = [ ] when strict), a control character, or the names "." and ".."; 0 valid.
// badAt, when given, receives the index of the refused character, else -1.
int32_t CheckFileName(const QString& name, int strict, qsizetype* badAt = nullptr);
