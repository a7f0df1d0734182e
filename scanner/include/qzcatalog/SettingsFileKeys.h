// The element names of the settings files, written once for the scanner that reads them and the settings dialogs
// that write them: the sections and keys of a rule in "qzRules.xml", the category lists of "qzExtensions.xml".
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QSettings>
#include <QString>

#include <array>
#include <variant>
#include <vector>

// A text field of a rule and the length it is cut to when read (-1: kept whole).
struct QzRuleTextField {
    QString QZ_PROFILE::*member;
    qsizetype limit;
};
// The version mark of "qzRules.xml": an attribute of the root "profiles", which readers that do not know it
// ignore. A file without it (version 1) was written when every rule took empty files whatever its "zero_files"
// said; the scanner converts such a file once (every rule takes empty files) and writes it back with the mark.
// Earlier programs write the file back without the mark, so the registry key remembers the version the user's
// rules were converted to, read in or written in: a file without the mark is converted only while the key is
// below this version.
inline const QString kQzRulesVersionAttribute = QStringLiteral("version");
constexpr int32_t QZ_RULES_FILE_VERSION = 2;
inline const QString kQzRulesConvertedKey = QStringLiteral("ScanningRules/ConvertedVersion");
// The root's attribute text of a file of this version.
inline QString QzRulesVersionMark()
{
    return QStringLiteral("%1=\"%2\"").arg(kQzRulesVersionAttribute).arg(QZ_RULES_FILE_VERSION);
}
inline bool QzRulesAreCurrent()
{
    return QSettings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0")).value(kQzRulesConvertedKey).toInt()
           >= QZ_RULES_FILE_VERSION;
}
inline void QzRememberRulesAreCurrent()
{
    QSettings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0")).setValue(kQzRulesConvertedKey,
                                                                               QZ_RULES_FILE_VERSION);
}

// The field a key of a rule's section holds: a boolean, a number or a text.
using QzRuleField = std::variant<bool QZ_PROFILE::*, int32_t QZ_PROFILE::*, QzRuleTextField>;

struct QzRuleKey {
    const char* name;
    QzRuleField field;
};

struct QzRuleSection {
    const char* name;
    std::vector<QzRuleKey> keys;  // empty: a section that is read past and not written
};

// The sections of a rule with their keys, in the order they are written.
inline const std::vector<QzRuleSection>& QzRuleSections()
{
    static const std::vector<QzRuleSection> sections = {
        {"general",
         {{"comment", QzRuleTextField{&QZ_PROFILE::comment, QZ_COMMENT_MAX}},
          {"icon_path", QzRuleTextField{&QZ_PROFILE::icon_path, QZ_RULE_ICON_PATH_MAX}},
          {"icon_index", &QZ_PROFILE::icon_index},
          {"use_folder_depth", &QZ_PROFILE::use_folder_depth},
          {"folder_depth", &QZ_PROFILE::folder_depth},
          {"zero_files", &QZ_PROFILE::zero_files},
          {"recycle_bin_folders", &QZ_PROFILE::recycle_bin_folders},
          {"hidden_folders", &QZ_PROFILE::hidden_folders},
          {"ask_password", &QZ_PROFILE::ask_password},
          {"hidden_files", &QZ_PROFILE::hidden_files},
          {"remember_file_names", &QZ_PROFILE::remember_file_names},
          {"generate_aliases", &QZ_PROFILE::generate_aliases}}},
        {"text",
         {{"use_max_chars", &QZ_PROFILE::use_max_chars},
          {"max_chars", &QZ_PROFILE::max_chars},
          {"code_page", QzRuleTextField{&QZ_PROFILE::code_page, QZ_RULE_CODE_PAGE_MAX}},
          {"filter", QzRuleTextField{&QZ_PROFILE::text_filter, -1}}}},
        {"image",
         {{"first_image", &QZ_PROFILE::first_image},
          {"next_image", &QZ_PROFILE::next_image},
          {"use_max_images", &QZ_PROFILE::use_max_images},
          {"max_images", &QZ_PROFILE::max_images},
          {"filter", QzRuleTextField{&QZ_PROFILE::image_filter, -1}}}},
        {"multimedia", {}},
        {"compound",
         {{"nested_archives", &QZ_PROFILE::nested_archives},
          {"filter", QzRuleTextField{&QZ_PROFILE::archive_filter, -1}}}},
        {"metadata",
         {{"document_properties", &QZ_PROFILE::document_properties},
          {"exif", &QZ_PROFILE::exif},
          {"parser_generated_data", &QZ_PROFILE::parser_generated_data}}},
    };
    return sections;
}

// Element names of the category lists of an extension, in QZE_CategoryList order.
inline const std::array<QString, QZ_CATEGORY_COUNT>& QzCategoryElementNames()
{
    static const std::array<QString, QZ_CATEGORY_COUNT> names = {
        QStringLiteral("text"),    QStringLiteral("image"),    QStringLiteral("multimedia"),
        QStringLiteral("archive"), QStringLiteral("metadata"), QStringLiteral("alias"),
    };
    return names;
}

// The attribute that marks an extension or a list entry in use or not.
inline QString QzUsedAttribute(bool used)
{
    return used ? QStringLiteral("used=\"true\"") : QStringLiteral("used=\"false\"");
}
