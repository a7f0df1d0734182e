// The thirteen built-in parsers and their extension entries, in parser-number order.
#include "BuiltInParserTable.h"

namespace {

// One entry: extension, category, priority, icon group and description.
template <size_t ExtensionUnits, size_t DescriptionUnits>
constexpr QZ_PARSER_EXTENSION Entry(const char16_t (&extension)[ExtensionUnits], uint32_t categories,
                                    int32_t priority, int32_t iconGroup,
                                    const char16_t (&description)[DescriptionUnits])
{
    // The array sizes count the literal's terminating null. For example, u"jpeg" has 5 units, so
    // the null must fit in the fixed field as well.
    static_assert(ExtensionUnits <= QZ_PARSER_EXTENSION_UNITS && DescriptionUnits <= QZ_PARSER_DESCRIPTION_UNITS);
    // Value-initialising the entry zeroes every field, so the unused tail of the extension and
    // description fields stays null-filled.
    QZ_PARSER_EXTENSION entry{};
    // The loop copies the terminator too, so the fixed text always ends in a null.
    for (size_t i = 0; i < ExtensionUnits; ++i)
        entry.extension[i] = extension[i];
    // The categories decide which of an extension record's lists the parser joins. FindNewParsers
    // masks them with QZ_CATEGORY_ALL.
    entry.categories = categories;
    // The priority only orders a list when no settings file was loaded. FindParser then inserts a
    // parser in front of the first listed parser with a lower priority for the same extension, and
    // ties keep the earlier parser. For "doc", Plain Text (10) comes first, then RichText (90)
    // goes in front of it, then Word (100) goes in front of both, giving Word, RichText, Plain
    // Text.
    entry.priority = priority;
    for (size_t i = 0; i < DescriptionUnits; ++i)
        entry.description[i] = description[i];
    // The fourth argument is stored in the icon field and the iconGroup field starts at zero.
    // Registration works on the registry's copies, never on this table.
    entry.icon = iconGroup;
    entry.iconGroup = 0;
    return entry;
}

}  // namespace

// The entries are grouped by parser, and each group is contiguous because a parser sees its
// entries as a pointer and a count. The same extension may appear under several parsers. For
// example, "exe" appears under ZIP, RAR and Icon, all at priority 100. In table order ZIP stays
// ahead of RAR in the archive list, and AssignExtensionIcons gives "exe" the ZIP parser's icon
// because it is the first to declare it.
const std::array<QZ_PARSER_EXTENSION, kBuiltInExtensionCount> kBuiltInExtensionTemplates = {{
    // 0: ZIP Archive Input Parser
    Entry(u"zip", QZ_CATEGORY_ARCHIVE, 100, 32532, u"Archive file"),
    Entry(u"exe", QZ_CATEGORY_ARCHIVE, 100, 32532, u"Self-extracting ZIP file"),
    // 1: RAR Archive Input Parser
    Entry(u"rar", QZ_CATEGORY_ARCHIVE, 100, 32532, u"Archive file"),
    Entry(u"exe", QZ_CATEGORY_ARCHIVE, 100, 32532, u"Self-extracting RAR file"),
    // 2: CAB Archive Input Parser
    Entry(u"cab", QZ_CATEGORY_ARCHIVE, 100, 32532, u"Archive file"),
    // 3: Icon Input Parser
    Entry(u"exe", QZ_CATEGORY_IMAGE, 100, 32531, u"Executable file"),
    Entry(u"ico", QZ_CATEGORY_IMAGE, 100, 32531, u"Icon file"),
    Entry(u"cur", QZ_CATEGORY_IMAGE, 100, 32531, u"Cur file"),
    // 4: Plain Text Input Parser
    Entry(u"txt", QZ_CATEGORY_TEXT, 100, 23017, u"Plaint text file"),
    Entry(u"doc", QZ_CATEGORY_TEXT, 10, 32530, u"Microsoft Word text file"),
    Entry(u"cpp", QZ_CATEGORY_TEXT, 100, 23017, u"Plaint text file"),
    Entry(u"c", QZ_CATEGORY_TEXT, 100, 23017, u"Plaint text file"),
    Entry(u"h", QZ_CATEGORY_TEXT, 100, 23017, u"Plaint text file"),
    Entry(u"hpp", QZ_CATEGORY_TEXT, 100, 23017, u"Plaint text file"),
    Entry(u"rc", QZ_CATEGORY_TEXT, 100, 23017, u"Plaint text file"),
    Entry(u"dsp", QZ_CATEGORY_TEXT, 100, 23017, u"Plaint text file"),
    Entry(u"dsw", QZ_CATEGORY_TEXT, 100, 23017, u"Plaint text file"),
    // 5: Image Input Parser
    Entry(u"bmp", QZ_CATEGORY_IMAGE, 100, 2, u"Windows or OS/2 Bitmap"),
    Entry(u"bw", QZ_CATEGORY_IMAGE, 100, 2, u"Silicon Graphics"),
    Entry(u"cut", QZ_CATEGORY_IMAGE, 100, 2, u"Dr. Halo"),
    Entry(u"dcx", QZ_CATEGORY_IMAGE, 100, 2, u"DCX"),
    Entry(u"dds", QZ_CATEGORY_IMAGE, 100, 2, u"DirectDraw Surface"),
    Entry(u"dib", QZ_CATEGORY_IMAGE, 100, 2, u"Windows Bitmap"),
    Entry(u"emf", QZ_CATEGORY_IMAGE, 100, 2, u"EMF files"),
    Entry(u"gif", QZ_CATEGORY_IMAGE, 100, 2, u"GIF files"),
    Entry(u"icb", QZ_CATEGORY_IMAGE, 100, 2, u"Targa"),
    Entry(u"iff", QZ_CATEGORY_IMAGE, 100, 2, u"IFF Interleaved Bitmap"),
    Entry(u"lbm", QZ_CATEGORY_IMAGE, 100, 2, u"IFF Interleaved Bitmap"),
    Entry(u"j2c", QZ_CATEGORY_IMAGE, 100, 2, u"JPC files"),
    Entry(u"j2k", QZ_CATEGORY_IMAGE, 100, 2, u"JP2 files"),
    Entry(u"jif", QZ_CATEGORY_IMAGE, 100, 2, u"JPEG - JFIF Compliant"),
    Entry(u"jng", QZ_CATEGORY_IMAGE, 100, 2, u"JNG"),
    Entry(u"jp2", QZ_CATEGORY_IMAGE, 100, 2, u"JP2 files"),
    Entry(u"jpc", QZ_CATEGORY_IMAGE, 100, 2, u"JPC files"),
    Entry(u"jpe", QZ_CATEGORY_IMAGE, 100, 2, u"Jpeg"),
    Entry(u"jpeg", QZ_CATEGORY_IMAGE, 100, 2, u"JPEG - JFIF Compliant"),
    Entry(u"jpg", QZ_CATEGORY_IMAGE, 100, 2, u"JPEG - JFIF Compliant"),
    Entry(u"lif", QZ_CATEGORY_IMAGE, 100, 2, u"Homeworld File"),
    Entry(u"koa", QZ_CATEGORY_IMAGE, 100, 2, u"C64 Koala Graphics"),
    Entry(u"mdl", QZ_CATEGORY_IMAGE, 100, 2, u"Half-Life Model"),
    Entry(u"mng", QZ_CATEGORY_IMAGE, 100, 2, u"Multiple Network Graphics"),
    Entry(u"pcd", QZ_CATEGORY_IMAGE, 100, 2, u"Kodak PhotoCD"),
    Entry(u"pcx", QZ_CATEGORY_IMAGE, 100, 2, u"Zsoft Paintbrush"),
    Entry(u"pdd", QZ_CATEGORY_IMAGE, 100, 2, u"PhotoShop"),
    Entry(u"pgx", QZ_CATEGORY_IMAGE, 100, 2, u"PGX files"),
    Entry(u"pic", QZ_CATEGORY_IMAGE, 100, 2, u"PIC"),
    Entry(u"pix", QZ_CATEGORY_IMAGE, 100, 2, u"PIX"),
    Entry(u"png", QZ_CATEGORY_IMAGE, 100, 2, u"Portable Network Graphics"),
    Entry(u"pbm", QZ_CATEGORY_IMAGE, 100, 2, u"Portable Network Media"),
    Entry(u"pgm", QZ_CATEGORY_IMAGE, 100, 2, u"Portable Network Media"),
    Entry(u"pnm", QZ_CATEGORY_IMAGE, 100, 2, u"PNM files"),
    Entry(u"ppm", QZ_CATEGORY_IMAGE, 100, 2, u"Portable Network Media"),
    Entry(u"psd", QZ_CATEGORY_IMAGE, 100, 2, u"Adobe Photoshop"),
    Entry(u"pxr", QZ_CATEGORY_IMAGE, 100, 2, u"Pixar"),
    Entry(u"ras", QZ_CATEGORY_IMAGE, 100, 2, u"Sun Raster Image"),
    Entry(u"rgb", QZ_CATEGORY_IMAGE, 100, 2, u"Silicon Graphics"),
    Entry(u"rgba", QZ_CATEGORY_IMAGE, 100, 2, u"Silicon Graphics"),
    Entry(u"sgi", QZ_CATEGORY_IMAGE, 100, 2, u"Silicon Graphics"),
    Entry(u"tga", QZ_CATEGORY_IMAGE, 100, 2, u"Truevision Targa"),
    Entry(u"targa", QZ_CATEGORY_IMAGE, 100, 2, u"Truevision Targa"),
    Entry(u"tif", QZ_CATEGORY_IMAGE, 100, 2, u"Tagged Image File Format"),
    Entry(u"tiff", QZ_CATEGORY_IMAGE, 100, 2, u"Tagged Image File Format"),
    Entry(u"vda", QZ_CATEGORY_IMAGE, 100, 2, u"Targa"),
    Entry(u"vst", QZ_CATEGORY_IMAGE, 100, 2, u"Targa"),
    Entry(u"wal", QZ_CATEGORY_IMAGE, 100, 2, u"Quake2 Texture"),
    Entry(u"wap", QZ_CATEGORY_IMAGE, 100, 2, u"Wireless Bitmap"),
    Entry(u"wbmp", QZ_CATEGORY_IMAGE, 100, 2, u"Wireless Bitmap"),
    Entry(u"wbm", QZ_CATEGORY_IMAGE, 100, 2, u"Wireless Bitmap"),
    Entry(u"wmf", QZ_CATEGORY_IMAGE, 100, 2, u"WMF files"),
    Entry(u"xbm", QZ_CATEGORY_IMAGE, 100, 2, u"X11 Bitmap Format"),
    Entry(u"xpm", QZ_CATEGORY_IMAGE, 100, 2, u"X11 Pixmap Format"),
    // 6: HTML Input Parser
    Entry(u"htm", QZ_CATEGORY_TEXT, 100, 32529, u"HTML file"),
    Entry(u"html", QZ_CATEGORY_TEXT, 100, 32529, u"HTML file"),
    // 7: RichText Input Parser
    Entry(u"rtf", QZ_CATEGORY_TEXT, 100, 32530, u"RichText file"),
    Entry(u"doc", QZ_CATEGORY_TEXT, 90, 32530, u"RichText file"),
    // 8: Adobe Acrobat Input Parser
    Entry(u"pdf", QZ_CATEGORY_TEXT, 100, 1, u"Adobe Acrobat text file"),
    // 9: Microsoft Excel Input Parser
    Entry(u"xls", QZ_CATEGORY_TEXT, 100, 258, u"Microsoft Excel data file"),
    Entry(u"xlw", QZ_CATEGORY_TEXT, 100, 258, u"Microsoft Excel data file"),
    // 10: Microsoft Word Text Parser
    Entry(u"doc", QZ_CATEGORY_TEXT, 100, 32530, u"Microsoft Word text file"),
    Entry(u"xls", QZ_CATEGORY_TEXT, 90, 258, u"Microsoft Excel data file"),
    // 11: MP3 Input Parser
    Entry(u"mp3", QZ_CATEGORY_ALIAS, 100, 32533, u"MP3 sound file"),
    // 12: Flash Input Parser
    Entry(u"swf", QZ_CATEGORY_TEXT, 100, 32534, u"Flash file"),
}};

// Each row's first index must equal the previous row's first index plus its count. For example,
// Plain Text covers 8 to 16 (8 + 9 = 17), Image covers 17 to 70 (17 + 54 = 71), and Flash ends at
// 81 + 1 = 82, the extension count. AddBuiltInParsers points each parser at
// builtInExtensions[firstExtension], so a wrong count lets a parser read another parser's entries.
// Row order gives the parser number and the parser's index in state.parsers, and the GUID text is
// what the extensions file's parser and icon elements are matched against.
const std::array<SBuiltInParserTemplate, kBuiltInParserCount> kBuiltInParserTemplates = {{
    {u"C5E068AD-39E5-4974-9927-8498EDF0525D", u"ZIP Archive Input Parser", 0, 2},
    {u"EA506A86-A4A5-444A-A864-4A7E4221C29D", u"RAR Archive Input Parser", 2, 2},
    {u"BC9E9B78-E0D0-4994-8E05-4777C9F1A5FC", u"CAB Archive Input Parser", 4, 1},
    {u"A6ED5E-4B64-A886-948C0D86613E", u"Icon Input Parser", 5, 3},
    {u"CFEB9A2B-0DE4-4374-A7E0-ABFB50A98E50", u"Plain Text Input Parser", 8, 9},
    {u"790ED64E-7FBA47-02B3-49BD-86BA-C88A4D2765FE", u"Image Input Parser", 17, 54},
    {u"1AD425BC-014B-4ECF-8152-250F4AF4A1B3", u"HTML Input Parser", 71, 2},
    {u"9F94790A-35EC-4D95-99A3-76803BB7340F", u"RichText Input Parser", 73, 2},
    {u"032DC66E-A57D-4EF8-A728-3EF1F26F959F", u"Adobe Acrobat Input Parser", 75, 1},
    {u"C60DAC2D-555C-4c2c-84E0-9CC80267E06B", u"Microsoft Excel Input Parser", 76, 2},
    {u"BF19C63A-4649-4db7-9452-A5F00689EC18", u"Microsoft Word Text Parser", 78, 2},
    {u"CFCBB1A8-6C9B-4EC7-9662-1B1D3C754C1B", u"MP3 Input Parser", 80, 1},
    {u"8FF9F2DD-77A7-4ACB-9264-68F02AF2B0F3", u"Flash Input Parser", 81, 1},
}};

// AddBuiltInParsers gives this text to the plug-in record it pushes first.
const char16_t kBuiltInParsersNotice[] =
    u"Velkor built-in parsers. Copyright (C) Harrowen. All rights reserved.";
