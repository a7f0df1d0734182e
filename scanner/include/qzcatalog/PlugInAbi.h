// The binary interface between the scanner and plug-in parser libraries ("*.so" files in "PlugIns/").
//
// A plug-in library fills these records; they use the natural 64-bit layout written down by the static_asserts
// below, with UTF-16 texts as char16_t. Every text and table a plug-in hands over (notice, GUID, name, extension
// table) is a malloc block of the shared C runtime: the scanner frees it with free(), and the library is unloaded
// right after its registration, so nothing handed over may point into the library.
//
// This header needs nothing but the C++ standard library, so a plug-in author can include it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Room of the fixed texts, in UTF-16 units (terminator included).
constexpr int QZ_PLUGIN_PATH_UNITS = 260;
constexpr int QZ_PARSER_EXTENSION_UNITS = 10;
constexpr int QZ_PARSER_DESCRIPTION_UNITS = 50;

// Categories of a parser for an extension (bits of QZ_PARSER_EXTENSION::categories); other bits are ignored.
enum QZE_ParserCategory : uint32_t {
    QZ_CATEGORY_TEXT = 1,
    QZ_CATEGORY_IMAGE = 2,
    QZ_CATEGORY_MULTIMEDIA = 4,
    QZ_CATEGORY_ARCHIVE = 8,
    QZ_CATEGORY_METADATA = 16,
    QZ_CATEGORY_ALIAS = 32,
};
constexpr int QZ_CATEGORY_COUNT = 6;
constexpr uint32_t QZ_CATEGORY_ALL = 0x3F;

// Kinds of parsers (QZ_PARSER_INFO::kind).
enum QZE_ParserKind : uint32_t {
    QZ_PARSER_PLUGIN = 0,
    QZ_PARSER_BUILTIN = 1,
    QZ_PARSER_EXTERNAL = 2,
};

// One plug-in library. The scanner fills folder and fileName before it calls GetPlugInInfo.
struct QZ_PLUGIN_INFO {
    const char16_t* notice;                   // rights notice, zero-terminated; handed over by the plug-in
    uint32_t number;                          // filled by the plug-in; the built-in set gives 2; not read
    char16_t folder[QZ_PLUGIN_PATH_UNITS];    // plug-in folder
    char16_t fileName[QZ_PLUGIN_PATH_UNITS];  // name and extension of the library, no folder
    void* module;                             // the library's handle while it is loaded for a scan, else null
};

// One extension that a parser declares.
struct QZ_PARSER_EXTENSION {
    char16_t extension[QZ_PARSER_EXTENSION_UNITS];  // without the dot
    uint32_t categories;                            // QZE_ParserCategory bits
    int32_t priority;                               // higher is tried first when lists are built from scratch
    char16_t description[QZ_PARSER_DESCRIPTION_UNITS];
    // Before registration: the number of an icon group of the scanner; after it: the icon's index in the
    // small-icon list.
    int32_t icon;
    // 0 before registration; after it: the icon-group number.
    int32_t iconGroup;
};

// One parser. GetParserInfo fills guid through extensions; the scanner fills the rest.
struct QZ_PARSER_INFO {
    const char16_t* guid;  // key by which "qzExtensions.xml" names the parser; null for external commands
    const char16_t* name;
    uint16_t majorVersion;
    uint16_t minorVersion;
    int32_t extensionCount;
    QZ_PARSER_EXTENSION* extensions;
    uint32_t kind;         // QZE_ParserKind
    uint32_t parserNumber; // the plug-in's own number of the parser, or the built-in parser number
    uint32_t plugInIndex;  // position of the owning QZ_PLUGIN_INFO in the plug-in table
    char16_t commandPath[QZ_PLUGIN_PATH_UNITS];      // external command: the program
    char16_t commandTemplate[QZ_PLUGIN_PATH_UNITS];  // external command: "%1" input file, "%2" output text file
};

// A malloc copy of a zero-terminated UTF-16 text, as the scanner expects handed-over texts; null for null or
// when memory runs out.
inline char16_t* qz_strdup16(const char16_t* text)
{
    if (!text)
        return nullptr;
    size_t units = 0;
    while (text[units] != 0)
        ++units;
    auto* copy = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
    if (!copy)
        return nullptr;
    for (size_t i = 0; i <= units; ++i)
        copy[i] = text[i];
    return copy;
}

static_assert(sizeof(void*) == 8, "the plug-in interface is defined for 64-bit programs");

static_assert(offsetof(QZ_PLUGIN_INFO, notice) == 0);
static_assert(offsetof(QZ_PLUGIN_INFO, number) == 8);
static_assert(offsetof(QZ_PLUGIN_INFO, folder) == 12);
static_assert(offsetof(QZ_PLUGIN_INFO, fileName) == 532);
static_assert(offsetof(QZ_PLUGIN_INFO, module) == 1056);
static_assert(sizeof(QZ_PLUGIN_INFO) == 1064);

static_assert(offsetof(QZ_PARSER_EXTENSION, extension) == 0);
static_assert(offsetof(QZ_PARSER_EXTENSION, categories) == 20);
static_assert(offsetof(QZ_PARSER_EXTENSION, priority) == 24);
static_assert(offsetof(QZ_PARSER_EXTENSION, description) == 28);
static_assert(offsetof(QZ_PARSER_EXTENSION, icon) == 128);
static_assert(offsetof(QZ_PARSER_EXTENSION, iconGroup) == 132);
static_assert(sizeof(QZ_PARSER_EXTENSION) == 136);

static_assert(offsetof(QZ_PARSER_INFO, guid) == 0);
static_assert(offsetof(QZ_PARSER_INFO, name) == 8);
static_assert(offsetof(QZ_PARSER_INFO, majorVersion) == 16);
static_assert(offsetof(QZ_PARSER_INFO, minorVersion) == 18);
static_assert(offsetof(QZ_PARSER_INFO, extensionCount) == 20);
static_assert(offsetof(QZ_PARSER_INFO, extensions) == 24);
static_assert(offsetof(QZ_PARSER_INFO, kind) == 32);
static_assert(offsetof(QZ_PARSER_INFO, parserNumber) == 36);
static_assert(offsetof(QZ_PARSER_INFO, plugInIndex) == 40);
static_assert(offsetof(QZ_PARSER_INFO, commandPath) == 44);
static_assert(offsetof(QZ_PARSER_INFO, commandTemplate) == 564);
static_assert(sizeof(QZ_PARSER_INFO) == 1088);
