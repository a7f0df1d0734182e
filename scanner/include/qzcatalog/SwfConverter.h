// Turns a Flash movie into an HTML page: the texts of static text, button and edit-text objects as paragraphs
// and the web links found in action code as anchors. Every read stays within the current tag and the movie.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

class CSwfConverter {
public:
    CSwfConverter() = default;
    virtual ~CSwfConverter() = default;
    CSwfConverter(const CSwfConverter&) = delete;
    CSwfConverter& operator=(const CSwfConverter&) = delete;

    // Input path "-" is standard input; output path "-" or empty is standard output. True on success.
    bool Convert(const QString& inPath, const QString& outPath);
    bool Convert(QIODevice& in, QIODevice& out);

    void SetWriteLinks(bool on) { m_writeLinks = on; }
    void SetWriteTexts(bool on) { m_writeTexts = on; }
    // '|'-separated lists of further accepted link prefixes and link endings.
    void SetLinkPrefixes(const QString& prefixes) { m_prefixes = prefixes.split(u'|', Qt::SkipEmptyParts); }
    void SetLinkEndings(const QString& endings) { m_endings = endings.split(u'|', Qt::SkipEmptyParts); }

    // The movie's version byte (6 and later write texts as UTF-8); 0 before a movie was loaded.
    int GetVersion() const { return m_version; }

protected:
    virtual void WriteByte(char byte);
    virtual void WriteString(const QByteArray& text);
    virtual qint64 ReadBytes(char* data, qint64 count);

private:
    struct Font {
        bool wideCodes = false;
        uint16_t glyphCount = 0;
        std::vector<uint16_t> codes;
    };

    bool Load();
    bool Inflate(uint64_t length);
    bool WalkTags(bool inSprite);
    void HandleTag(uint16_t code, bool inSprite);

    // Reads within the current limit; a read past it returns zeros and marks the conversion as failed.
    bool Has(uint64_t count);
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    void Skip(uint64_t count);
    QByteArray String();
    uint32_t Bits(int count);
    int32_t SignedBits(int count);
    void Align() { m_bitCount = 0; }
    void SkipRect();
    void SkipMatrix();
    void SkipColorTransform();

    void DefineButton();
    void DefineButton2();
    void DefineFont();
    void DefineFontInfo(bool withLanguage);
    void DefineFont2();
    void DefineText(bool withAlpha);
    void DefineEditText();
    void PlaceObject2();
    void Actions();
    void ReadCodes(Font& font, bool wide, uint32_t count);

    void Candidate(const QByteArray& text);
    bool IsLink(const QByteArray& text) const;
    void WriteEscaped(const QByteArray& text);
    void WriteGlyph(uint16_t code);

    QIODevice* m_in = nullptr;
    QIODevice* m_out = nullptr;
    bool m_writeLinks = true;
    bool m_writeTexts = true;
    QStringList m_prefixes;
    QStringList m_endings;

    QByteArray m_movie;
    int m_version = 0;
    uint64_t m_pos = 0;
    uint64_t m_limit = 0;
    uint32_t m_bitBuffer = 0;
    int m_bitCount = 0;
    bool m_overrun = false;
    std::map<uint16_t, Font> m_fonts;
};
