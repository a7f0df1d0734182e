// The built-in parsers as constant templates. The registry copies the extension entries at every build, since
// registration writes icon indexes into its copies.
#pragma once

#include "qzcatalog/PlugInAbi.h"

#include <array>
#include <cstdint>

constexpr int kBuiltInParserCount = 13;
constexpr int kBuiltInExtensionCount = 82;
constexpr uint16_t kBuiltInMajorVersion = 2;
constexpr uint16_t kBuiltInMinorVersion = 0;
// The number that the built-in set gives in its plug-in record.
constexpr uint32_t kBuiltInPlugInNumber = 2;

struct SBuiltInParserTemplate {
    const char16_t* guid;
    const char16_t* name;
    int firstExtension;  // position of the parser's first entry in kBuiltInExtensionTemplates
    int extensionCount;
};

extern const std::array<QZ_PARSER_EXTENSION, kBuiltInExtensionCount> kBuiltInExtensionTemplates;
extern const std::array<SBuiltInParserTemplate, kBuiltInParserCount> kBuiltInParserTemplates;
// The rights notice of the built-in set: static text, never freed.
extern const char16_t kBuiltInParsersNotice[];
