// Operations on scanning rules that the settings dialogs share: a new rule's defaults, copying, naming, the
// filters of a new rule, the rule's XML sections ("qzRules.xml" and the job's rule text) and the rule icons.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QIcon>
#include <QString>

class CXmlSettingsDocument;
class IShellInfo;

// How many rules at the head of the table are factory rules.
constexpr int QZ_FACTORY_RULE_COUNT = 5;
// The own rule icons: 0 to 4 the factory rules by position, 5 a new rule, 6 a copied rule.
constexpr int QZ_RULE_ICON_COUNT = 7;
constexpr int QZ_RULE_ICON_NEW = 5;
constexpr int QZ_RULE_ICON_COPY = 6;

void SetNewRuleDefaults(QZ_PROFILE& rule);
// Every field, the factory flag and the four filters included.
void CopyRule(QZ_PROFILE& target, const QZ_PROFILE& source);

// The extensions, in table order and joined by "|", whose parser list of the category is not empty.
QString CategoryFilter(const QZ_SHARED_PARSER& state, QZE_CategoryList list);
// Whether some rule of the table extracts the text of files with the extension.
bool AnyRuleReadsText(const std::vector<QzProfilePtr>& rules, const QString& extension);
// Adds the extension to the rule's text filter unless the filter names it already.
void AddTextExtension(QZ_PROFILE& rule, const QString& extension);

// Appends the rule's sections "general", "text", "image", "compound" and "metadata" to the parent node.
void WriteRuleSections(CXmlSettingsDocument& document, int parent, const QZ_PROFILE& rule);
// "qzRules.xml" in the state block's data folder: every rule of the table, factory rules included, under a
// root that carries the file's version mark; the registry then remembers that the user's rules are of this
// version and the state block forgets that the file could not be read. An unreadable file is kept beside it
// first and the Output list says where. False, with the reason in error when one is given, when it cannot be
// written.
QString RulesFilePath(const QZ_SHARED_PARSER& state);
bool WriteRulesFile(QZ_SHARED_PARSER& state, QString* error = nullptr);
// The rule as the text of a root "profile" holding its five sections (no name), as a job keeps it.
QString RuleToXmlText(const QZ_PROFILE& rule);

// One of the own rule icons, drawn here (QZ_RULE_ICON_NEW for an index out of range).
QIcon RuleIconImage(int index);
// The icon a rule shows at a row of the rule table: a factory rule the own icon of its row; another rule the
// icon of its icon file at its icon index, or without an icon file the own icon of its index; the new-rule icon
// when that fails.
QIcon RuleIcon(const QZ_PROFILE& rule, int row, IShellInfo& shell);
