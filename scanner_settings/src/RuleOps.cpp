/*
 * Implements the rule helpers on top of QZ_PROFILE and the shared state block. The XML side walks
 * the table that QzRuleSections returns, so a key added there changes both the rules file and a
 * job's rule text. WriteRulesFile wraps those sections in a root and each rule's name, while
 * RuleToXmlText gives the bare sections. The own icons are painted on demand as 16 by 16 pixmaps,
 * and RuleIcon chooses between them and icons taken from a file.
 */
#include "RuleOps.h"

#include "SettingsUi.h"

#include "qzcatalog/SettingsFileKeys.h"

#include "qzshared/SettingsFileNotices.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QPainter>
#include <QPixmap>

void SetNewRuleDefaults(QZ_PROFILE& rule)
{
    // Assigns a value-initialized QZ_PROFILE, so every field takes its in-class default and
    // nothing of the earlier rule remains.
    rule = QZ_PROFILE{};
}

void CopyRule(QZ_PROFILE& target, const QZ_PROFILE& source)
{
    target = source;
}

QString CategoryFilter(const QZ_SHARED_PARSER& state, QZE_CategoryList list)
{
    QStringList extensions;
    // Example: with extensions doc, txt and pdf where only txt has an empty list, the result is
    // "doc|pdf"; with no match it is an empty string.
    for (const QzExtensionPtr& extension : state.extensions) {
        if (!extension->List(list).isEmpty())
            extensions.append(extension->extension);
    }
    return extensions.join(u'|');
}

bool AnyRuleReadsText(const std::vector<QzProfilePtr>& rules, const QString& extension)
{
    // False for an empty table.
    return std::any_of(rules.begin(), rules.end(),
                       [&](const QzProfilePtr& rule) { return QzFilterNames(rule->text_filter, extension); });
}

void AddTextExtension(QZ_PROFILE& rule, const QString& extension)
{
    // Example: "txt" plus "md" gives "txt|md", an empty filter plus "md" gives "md" with no
    // leading bar, and a name the filter already holds leaves it unchanged.
    if (QzFilterNames(rule.text_filter, extension))
        return;
    if (!rule.text_filter.isEmpty())
        rule.text_filter += u'|';
    rule.text_filter += extension;
}

void WriteRuleSections(CXmlSettingsDocument& document, int parent, const QZ_PROFILE& rule)
{
    for (const QzRuleSection& section : QzRuleSections()) {
        // A section with no keys gets no node at all.
        if (section.keys.empty())
            continue;
        const int node = document.AddChildNode(parent, QLatin1String(section.name));
        for (const QzRuleKey& key : section.keys) {
            const QString name = QLatin1String(key.name);
            // Each key's field holds a member pointer of one of three kinds (bool, int32_t or a
            // text field), and the matching AddChildNode variant writes that member of the rule.
            if (const auto* flag = std::get_if<bool QZ_PROFILE::*>(&key.field))
                document.AddChildNodeBool(node, name, rule.*(*flag));
            else if (const auto* number = std::get_if<int32_t QZ_PROFILE::*>(&key.field))
                document.AddChildNodeInt(node, name, rule.*(*number));
            else
                document.AddChildNode(node, name, rule.*(std::get<QzRuleTextField>(key.field).member));
        }
    }
}

QString RulesFilePath(const QZ_SHARED_PARSER& state)
{
    return state.dataFolder + QStringLiteral("qzRules.xml");
}

bool WriteRulesFile(QZ_SHARED_PARSER& state, QString* error)
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode(QStringLiteral("profiles"), QString(), QzRulesVersionMark());
    for (const QzProfilePtr& rule : state.rules) {
        const int profile = document.AddChildNode(root, QStringLiteral("profile"));
        document.AddChildNode(profile, QStringLiteral("name"), rule->name);
        WriteRuleSections(document, profile, *rule);
    }
    const QString path = RulesFilePath(state);
    QString keptAs;
    const bool saved = document.Save(path, std::nullopt, error, &keptAs);
    // Called before the save result is checked, so a copy kept aside is reported even when the
    // write then fails.
    TellKeptSettingsCopy(path, keptAs);
    // On failure rulesFileProblem keeps its text and the version is not remembered.
    if (!saved)
        return false;
    state.rulesFileProblem.clear();
    QzRememberRulesAreCurrent();  // an earlier program that writes them back without the mark converts nothing
    return true;
}

QString RuleToXmlText(const QZ_PROFILE& rule)
{
    CXmlSettingsDocument document;
    WriteRuleSections(document, document.AddRootNode(QStringLiteral("profile")), rule);
    return document.ToText();
}

namespace {

// The own rule icons: a coloured tile with a simple sign, one colour and sign per icon.
QPixmap DrawRuleIcon(int index)
{
    // Indexed directly by index, so callers must pass 0 to QZ_RULE_ICON_COUNT - 1; RuleIconImage
    // keeps it in that range.
    static const QColor colours[QZ_RULE_ICON_COUNT] = {
        QColor(200, 120, 40), QColor(190, 160, 50), QColor(60, 140, 80), QColor(50, 100, 180),
        QColor(150, 60, 160), QColor(90, 110, 130), QColor(40, 140, 150)};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colours[index].darker(140));
    painter.setBrush(colours[index]);
    // The half-pixel offset puts the one-pixel outline on pixel centres; the outline is a darker
    // shade of the tile's fill.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    switch (index) {
    case 0:  // installation disk: a disc
        painter.drawEllipse(QPointF(8, 8), 5, 5);
        painter.drawEllipse(QPointF(8, 8), 1, 1);
        break;
    case 1:  // directory tree: a trunk with branches
        painter.drawLine(QPointF(4, 3), QPointF(4, 13));
        painter.drawLine(QPointF(4, 6), QPointF(12, 6));
        painter.drawLine(QPointF(4, 12), QPointF(12, 12));
        break;
    case 2:  // with thumbnails: a picture frame with a hill
        painter.drawRect(QRectF(3, 4, 10, 8));
        painter.drawLine(QPointF(4, 11), QPointF(8, 7));
        painter.drawLine(QPointF(8, 7), QPointF(12, 11));
        break;
    case 3:  // office documents: a page with lines
        painter.drawRect(QRectF(4, 2.5, 8, 11));
        painter.drawLine(QPointF(6, 6), QPointF(10, 6));
        painter.drawLine(QPointF(6, 9), QPointF(10, 9));
        break;
    case 4:  // maximal details: a plus in a circle
        painter.drawEllipse(QPointF(8, 8), 5, 5);
        painter.drawLine(QPointF(8, 5), QPointF(8, 11));
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
        break;
    case 5:  // a rule of the user: a star of lines
        painter.drawLine(QPointF(8, 3), QPointF(8, 13));
        painter.drawLine(QPointF(3.5, 5.5), QPointF(12.5, 10.5));
        painter.drawLine(QPointF(3.5, 10.5), QPointF(12.5, 5.5));
        break;
    default:  // a copied rule: two overlapping pages
        painter.drawRect(QRectF(3, 3, 7, 7));
        painter.drawRect(QRectF(6, 6, 7, 7));
        break;
    }
    return pixmap;
}

}  // namespace

QIcon RuleIconImage(int index)
{
    // Out-of-range indexes such as -1 or 7 become QZ_RULE_ICON_NEW, that is 5.
    return QIcon(DrawRuleIcon(index >= 0 && index < QZ_RULE_ICON_COUNT ? index : QZ_RULE_ICON_NEW));
}

QIcon RuleIcon(const QZ_PROFILE& rule, int row, IShellInfo& shell)
{
    // A factory rule in the first five rows takes its row's icon whatever its icon fields say; a
    // factory rule at row 5 or later goes on like any other rule.
    if (rule.factory && row >= 0 && row < QZ_FACTORY_RULE_COUNT)
        return RuleIconImage(row);
    if (rule.icon_path.isEmpty())
        return RuleIconImage(rule.icon_index);
    // The first icon of the file whose index equals the rule's icon index wins; when none matches,
    // the new-rule icon is used.
    for (const SFileIcon& icon : shell.iconsInFile(rule.icon_path)) {
        if (icon.index == rule.icon_index)
            return icon.icon;
    }
    return RuleIconImage(QZ_RULE_ICON_NEW);
}
