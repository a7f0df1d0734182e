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

// ---------------------------------------------------------------------------------------------------------------
// Parser sessions: the records every parser reads and fills while the scan works on one file.

constexpr int QZ_PASSWORD_UNITS = 500;
constexpr int QZ_ARCHIVE_NAME_UNITS = 260;

// The host's parameter block, read by every parser through its session.
struct QZ_PARSER_SETTINGS {
    char16_t password[QZ_PASSWORD_UNITS];  // password to try, zero-terminated; empty before every open and extract
    uint32_t codePage;        // ANSI text: 0 system ANSI, 1 OEM, 2 Macintosh, 42 Symbol, 65000 UTF-7, 65001 UTF-8
    int32_t thumbnailWidth;   // 96
    int32_t thumbnailHeight;  // 96
    int32_t thumbnailDepth;   // bits per pixel, 8
    int32_t thumbnailFormat;  // 4
};

// Slots of the host's cache of a plug-in's session exports (QZ_PARSER_SESSION::exports).
enum QZE_SessionExport : int {
    QZ_EXPORT_OPEN_SESSION = 0,
    QZ_EXPORT_CLOSE_SESSION = 1,
    QZ_EXPORT_GET_FILE_INFO = 2,
    QZ_EXPORT_GET_TEXT_COUNT = 3,
    QZ_EXPORT_GET_TEXT_INFO = 4,
    QZ_EXPORT_GET_TEXT_FIRST = 5,
    // 6 unused
    QZ_EXPORT_GET_IMAGE_COUNT = 7,
    QZ_EXPORT_GET_IMAGE_INFO = 8,
    QZ_EXPORT_GET_IMAGE_THUMBNAIL = 9,
    // 10 to 12 unused
    QZ_EXPORT_CHANGE_DIRECTORY = 13,
    QZ_EXPORT_FIND_FIRST = 14,
    QZ_EXPORT_FIND_NEXT = 15,
    QZ_EXPORT_EXTRACT = 16,
};
constexpr int QZ_SESSION_EXPORT_SLOTS = 17;

struct QZ_PARSER_INFO;

// One open file. The host zeroes it before the open and fills settings through parserInfo; the words marked
// "free" belong to the parser.
struct QZ_PARSER_SESSION {
    QZ_PARSER_SETTINGS* settings;
    const char16_t* tempFolder;  // the host's copy, zero-terminated
    const char16_t* fileName;    // the host's copy; for an external command the text file the command wrote
    intptr_t parserHandle;       // free for the parser
    uint32_t parserNumber;       // the parser's number; 4 (plain text) for an external-command session
    intptr_t parserWord1;        // free for the parser
    intptr_t parserWord2;        // free for the parser
    intptr_t parserState;        // free for the parser
    QZ_PARSER_INFO* parserInfo;
    void* exports[QZ_SESSION_EXPORT_SLOTS];  // the host's cache of the plug-in's exports; a plug-in must not change it
    uint32_t reserved[4];                    // zero
};

// One archive entry, filled by FindFirst and FindNext.
struct QZ_ARCHIVE_INFO {
    uint32_t isFolder;                        // 1 folder, 0 file
    char16_t name[QZ_ARCHIVE_NAME_UNITS];     // entry name
    uint32_t nameRoom;                        // room of name in units, set by the caller (260)
    uint32_t attributes;
    uint32_t modifiedLow;                     // modification time, FILETIME (UTC), low and high halves
    uint32_t modifiedHigh;
    uint32_t size;                            // data size, uncompressed
    uint32_t packedSize;                      // 0 where the archive kind has none
    uint32_t position;                        // the parser's own position of the search
};

// Kinds of pictures (QZ_IMAGE_INFO::kind, QZ_THUMBNAIL::kind).
enum QZE_ImageKind : uint32_t {
    QZ_IMAGE_ICON = 1,     // an icon made by the parser: a CIcon
    QZ_IMAGE_PICTURE = 2,  // a picture: a CDib thumbnail
};

struct QZ_IMAGE_INFO {
    uint32_t kind;  // QZE_ImageKind
    int32_t width;
    int32_t height;
    uint32_t reserved;  // 0
};

class CIcon;
class CDib;

// A picture a parser made. The caller owns the object and deletes it through its virtual destructor; a plug-in
// that makes pictures links the shared utilities (qzShared0200u), which define both classes.
struct QZ_THUMBNAIL {
    uint32_t kind;  // QZE_ImageKind
    union {
        CIcon* icon;  // kind 1
        CDib* dib;    // kind 2
    };
};

static_assert(offsetof(QZ_PARSER_SETTINGS, password) == 0);
static_assert(offsetof(QZ_PARSER_SETTINGS, codePage) == 1000);
static_assert(offsetof(QZ_PARSER_SETTINGS, thumbnailWidth) == 1004);
static_assert(offsetof(QZ_PARSER_SETTINGS, thumbnailHeight) == 1008);
static_assert(offsetof(QZ_PARSER_SETTINGS, thumbnailDepth) == 1012);
static_assert(offsetof(QZ_PARSER_SETTINGS, thumbnailFormat) == 1016);
static_assert(sizeof(QZ_PARSER_SETTINGS) == 1020);

static_assert(offsetof(QZ_PARSER_SESSION, settings) == 0);
static_assert(offsetof(QZ_PARSER_SESSION, tempFolder) == 8);
static_assert(offsetof(QZ_PARSER_SESSION, fileName) == 16);
static_assert(offsetof(QZ_PARSER_SESSION, parserHandle) == 24);
static_assert(offsetof(QZ_PARSER_SESSION, parserNumber) == 32);
static_assert(offsetof(QZ_PARSER_SESSION, parserWord1) == 40);
static_assert(offsetof(QZ_PARSER_SESSION, parserWord2) == 48);
static_assert(offsetof(QZ_PARSER_SESSION, parserState) == 56);
static_assert(offsetof(QZ_PARSER_SESSION, parserInfo) == 64);
static_assert(offsetof(QZ_PARSER_SESSION, exports) == 72);
static_assert(offsetof(QZ_PARSER_SESSION, reserved) == 208);
static_assert(sizeof(QZ_PARSER_SESSION) == 224);

static_assert(offsetof(QZ_ARCHIVE_INFO, isFolder) == 0);
static_assert(offsetof(QZ_ARCHIVE_INFO, name) == 4);
static_assert(offsetof(QZ_ARCHIVE_INFO, nameRoom) == 524);
static_assert(offsetof(QZ_ARCHIVE_INFO, attributes) == 528);
static_assert(offsetof(QZ_ARCHIVE_INFO, modifiedLow) == 532);
static_assert(offsetof(QZ_ARCHIVE_INFO, modifiedHigh) == 536);
static_assert(offsetof(QZ_ARCHIVE_INFO, size) == 540);
static_assert(offsetof(QZ_ARCHIVE_INFO, packedSize) == 544);
static_assert(offsetof(QZ_ARCHIVE_INFO, position) == 548);
static_assert(sizeof(QZ_ARCHIVE_INFO) == 552);

static_assert(offsetof(QZ_IMAGE_INFO, kind) == 0);
static_assert(offsetof(QZ_IMAGE_INFO, width) == 4);
static_assert(offsetof(QZ_IMAGE_INFO, height) == 8);
static_assert(offsetof(QZ_IMAGE_INFO, reserved) == 12);
static_assert(sizeof(QZ_IMAGE_INFO) == 16);

static_assert(offsetof(QZ_THUMBNAIL, kind) == 0);
static_assert(offsetof(QZ_THUMBNAIL, icon) == 8);
static_assert(sizeof(QZ_THUMBNAIL) == 16);

// ---------------------------------------------------------------------------------------------------------------
// The exports of a plug-in library, found by these names. GetPlugInInfo and GetParserInfo are required; a missing
// session export makes that operation fail. Every export returns a status: 0 success, negative failure;
// QZ_PLUGIN_PASSWORD and QZ_PLUGIN_ENCRYPTED from OpenPlugInSession and Extract.

constexpr int32_t QZ_PLUGIN_PASSWORD = int32_t(0xA000000Bu);   // a password is needed or the one given is wrong
constexpr int32_t QZ_PLUGIN_ENCRYPTED = int32_t(0xA000000Cu);  // the file is encrypted and cannot be read

#define QZ_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Fills notice and number of the record (folder and file name are filled in) and the count of parsers.
// A negative status refuses the library.
QZ_PLUGIN_EXPORT int32_t GetPlugInInfo(QZ_PLUGIN_INFO* plugIn, int32_t* parserCount);
// Fills guid, name, versions, extensionCount and extensions of a zeroed record (malloc blocks the scanner
// takes over). A negative status drops the parser.
QZ_PLUGIN_EXPORT int32_t GetParserInfo(int32_t parserNumber, QZ_PARSER_INFO* parser);
QZ_PLUGIN_EXPORT int32_t OpenPlugInSession(int32_t parserNumber, QZ_PARSER_SESSION* session);
QZ_PLUGIN_EXPORT int32_t ClosePlugInSession(int32_t parserNumber, QZ_PARSER_SESSION* session);
// The file's alias, a malloc text that the caller frees.
QZ_PLUGIN_EXPORT int32_t GetFileInfo(QZ_PARSER_SESSION* session, char16_t** alias);
QZ_PLUGIN_EXPORT int32_t GetTextCount(QZ_PARSER_SESSION* session, int32_t* count);
// Length of a text in UTF-16 units.
QZ_PLUGIN_EXPORT int32_t GetTextInfo(QZ_PARSER_SESSION* session, int32_t index, int32_t* length);
// Writes at most room units of the text into buffer; no terminator needed.
QZ_PLUGIN_EXPORT int32_t GetTextFirst(QZ_PARSER_SESSION* session, int32_t index, char16_t* buffer, int32_t room,
                                      int32_t* delivered);
QZ_PLUGIN_EXPORT int32_t GetImageCount(QZ_PARSER_SESSION* session, int32_t* count);
QZ_PLUGIN_EXPORT int32_t GetImageInfo(QZ_PARSER_SESSION* session, int32_t index, QZ_IMAGE_INFO* info);
QZ_PLUGIN_EXPORT int32_t GetImageThumbnail(QZ_PARSER_SESSION* session, int32_t index, QZ_THUMBNAIL* thumbnail);
// First entry of the current archive folder; 0 found, other values none.
QZ_PLUGIN_EXPORT int32_t FindFirst(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry);
// Next entry; 0 found, other values no more.
QZ_PLUGIN_EXPORT int32_t FindNext(QZ_PARSER_SESSION* session, QZ_ARCHIVE_INFO* entry);
QZ_PLUGIN_EXPORT int32_t ChangeDirectory(QZ_PARSER_SESSION* session, const char16_t* folder);
// Writes the entry's data into the target file.
QZ_PLUGIN_EXPORT int32_t Extract(QZ_PARSER_SESSION* session, const char16_t* entry, const char16_t* target);

using QzGetPlugInInfoFn = int32_t (*)(QZ_PLUGIN_INFO*, int32_t*);
using QzGetParserInfoFn = int32_t (*)(int32_t, QZ_PARSER_INFO*);
using QzOpenPlugInSessionFn = int32_t (*)(int32_t, QZ_PARSER_SESSION*);
using QzClosePlugInSessionFn = int32_t (*)(int32_t, QZ_PARSER_SESSION*);
using QzGetFileInfoFn = int32_t (*)(QZ_PARSER_SESSION*, char16_t**);
using QzGetTextCountFn = int32_t (*)(QZ_PARSER_SESSION*, int32_t*);
using QzGetTextInfoFn = int32_t (*)(QZ_PARSER_SESSION*, int32_t, int32_t*);
using QzGetTextFirstFn = int32_t (*)(QZ_PARSER_SESSION*, int32_t, char16_t*, int32_t, int32_t*);
using QzGetImageCountFn = int32_t (*)(QZ_PARSER_SESSION*, int32_t*);
using QzGetImageInfoFn = int32_t (*)(QZ_PARSER_SESSION*, int32_t, QZ_IMAGE_INFO*);
using QzGetImageThumbnailFn = int32_t (*)(QZ_PARSER_SESSION*, int32_t, QZ_THUMBNAIL*);
using QzFindFirstFn = int32_t (*)(QZ_PARSER_SESSION*, QZ_ARCHIVE_INFO*);
using QzFindNextFn = int32_t (*)(QZ_PARSER_SESSION*, QZ_ARCHIVE_INFO*);
using QzChangeDirectoryFn = int32_t (*)(QZ_PARSER_SESSION*, const char16_t*);
using QzExtractFn = int32_t (*)(QZ_PARSER_SESSION*, const char16_t*, const char16_t*);
