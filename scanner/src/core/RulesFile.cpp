// The five factory rules and "qzRules.xml".
#include "SettingsFiles.h"

#include "qzcatalog/SettingsFileKeys.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/SettingsFileNotices.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QHash>

#include <array>
#include <limits>
#include <variant>

namespace {

// Writes one key's text into the rule member that the variant names. A bool member becomes true
// only for "true" in any case, so "TRUE" sets it and "1" or "yes" clears it. An int32_t member is
// read by ReadSettingsNumber. A text member keeps at most limit characters, or all of them when
// limit is negative.
void SetField(QZ_PROFILE& rule, const QzRuleField& field, const QString& value)
{
    if (const auto* flag = std::get_if<bool QZ_PROFILE::*>(&field))
        rule.*(*flag) = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    else if (const auto* number = std::get_if<int32_t QZ_PROFILE::*>(&field))
        rule.*(*number) = ReadSettingsNumber(value);
    else if (const auto* text = std::get_if<QzRuleTextField>(&field))
        rule.*(text->member) = text->limit < 0 ? value : value.left(text->limit);
}

// Gives a rule the four filter extension lists, replacing what it had.
void SetFilters(QZ_PROFILE& rule, const SRuleFilterLists& lists)
{
    rule.text_filter = lists.text;
    rule.image_filter = lists.image;
    rule.multimedia_filter = lists.multimedia;
    rule.archive_filter = lists.archive;
}

// Only the factory mark, the name and the comment are set here; every other member keeps
// QZ_PROFILE's defaults until SetupFactoryRules changes it.
QzProfilePtr FactoryTemplate(const char* name, const char* comment)
{
    auto rule = std::make_unique<QZ_PROFILE>();
    rule->factory = true;
    rule->name = QString::fromLatin1(name);
    rule->comment = QString::fromLatin1(comment);
    return rule;
}

// Turns the profile elements of one loaded document into rules of the state's table. It holds
// references to the state, the document and the filter lists, so all three must outlive it.
// m_positions maps case-folded names to table positions, starting with the rules already in the
// table. It decides whether a named rule replaces a factory rule, is dropped or is appended.
class CRulesReader {
public:
    CRulesReader(QZ_SHARED_PARSER& state, const CXmlSettingsDocument& document, const SRuleFilterLists& lists)
        : m_state(state), m_document(document), m_lists(lists)
    {
        for (size_t index = 0; index < state.rules.size(); ++index)
            Remember(state.rules[index]->name, index);
    }

    void ReadProfile(int profileNode)
    {
        // A new rule starts with the filter lists and icon 0. The name element and the known
        // sections then fill it in the order the file gives them.
        auto rule = std::make_unique<QZ_PROFILE>();
        SetFilters(*rule, m_lists);
        rule->icon_index = 0;
        // Stays -1 unless the name is that of a factory rule, in which case it holds that rule's
        // table position.
        int factoryPosition = -1;
        for (int node = m_document.GetFirstChildNode(profileNode); node != -1;
             node = m_document.GetNextSiblingNode(node)) {
            if (m_document.IsNodeName(node, QStringLiteral("name"))) {
                // TakeName replaces the whole rule by the factory copy, so sections read before
                // the name element are lost in that case; sections after it change the copy.
                if (!TakeName(*rule, Value(node), factoryPosition))
                    return;
            } else {
                ReadSection(*rule, node);
            }
        }
        // A rule named like a factory rule takes that rule's place and stays marked factory. It
        // gets no icon normalising and no new name entry, since its key is already remembered. A
        // second such rule in the file starts from the first one's copy and replaces it.
        if (factoryPosition >= 0) {
            rule->factory = true;
            m_state.rules[size_t(factoryPosition)] = std::move(rule);
            return;
        }
        NormaliseIcon(*rule);
        // The rule is remembered before it is appended, so a later rule of the same name in the
        // file is dropped by TakeName. A nameless rule is remembered under the empty key, which
        // TakeName never looks up because it returns early on an empty name.
        Remember(rule->name, m_state.rules.size());
        m_state.rules.push_back(std::move(rule));
    }

    // Rules read without a name get theirs once the whole file is read, so that no later rule of the file loses
    // its name to one of them.
    void NameNamelessRules()
    {
        // Runs over the whole table, factory rules included, after every named rule is in it. Each
        // call is passed the table that earlier calls wrote their names into, so two nameless
        // rules get different names.
        for (const QzProfilePtr& rule : m_state.rules)
            if (rule->name.isEmpty())
                rule->name = NextFreeRuleName(m_state.rules);
    }

private:
    QString Value(int node) const
    {
        // A node without a value reads as an empty string. That clears a bool member, reads as 0
        // and empties a text member.
        const QString* value = m_document.GetNodeValue(node);
        return value ? *value : QString();
    }

    // False when the rule is dropped: it has the name of a rule in the table that is not a factory rule. The name
    // of a factory rule makes the rule a copy of it, named as the file writes it. An empty name leaves the rule
    // without one.
    bool TakeName(QZ_PROFILE& rule, const QString& name, int& factoryPosition) const
    {
        if (name.isEmpty())
            return true;
        // The lookup uses the case-folded key, so "Maximal Details" finds "Maximal details".
        const auto found = m_positions.constFind(NameKey(name));
        if (found != m_positions.cend()) {
            const size_t index = found.value();
            // Positions below the template count are the factory copies, since SetupFactoryRules
            // appends them first, in template order.
            if (index >= m_state.factoryTemplates.size())
                return false;
            // The copy is taken from the rule table, not from the template.
            rule = *m_state.rules[index];
            factoryPosition = int(index);
        }
        // The file's spelling is kept, cut to QZ_RULE_NAME_MAX characters, also for a factory
        // copy.
        rule.name = name.left(QZ_RULE_NAME_MAX);
        return true;
    }

    // Rule names are unique without regard to case.
    static QString NameKey(const QString& name) { return name.toCaseFolded(); }
    // Keeps the first position for a key; later rules with the same key don't move it.
    void Remember(const QString& name, size_t position)
    {
        const QString key = NameKey(name);
        if (!m_positions.contains(key))
            m_positions.insert(key, position);
    }

    void ReadSection(QZ_PROFILE& rule, int sectionNode) const
    {
        // Only the first section whose name matches the element is read, and an element matching
        // none is ignored. Inside it, each child is compared with every key of the section, so a
        // key given twice takes its last value.
        for (const QzRuleSection& section : QzRuleSections()) {
            if (!m_document.IsNodeName(sectionNode, QLatin1String(section.name)))
                continue;
            for (int node = m_document.GetFirstChildNode(sectionNode); node != -1;
                 node = m_document.GetNextSiblingNode(node))
                for (const QzRuleKey& key : section.keys)
                    if (m_document.IsNodeName(node, QLatin1String(key.name)))
                        SetField(rule, key.field, Value(node));
            return;
        }
    }

    // With an icon file the index is at least 0; without one it is one of the dialogs' rule icons 5 or 6.
    static void NormaliseIcon(QZ_PROFILE& rule)
    {
        // Example: with no icon path, 0 becomes 5 and 6 stays 6. With a path, -2 becomes 0 and 3
        // stays 3.
        if (!rule.icon_path.isEmpty()) {
            if (rule.icon_index < 0)
                rule.icon_index = 0;
        } else if (rule.icon_index != 5 && rule.icon_index != 6) {
            rule.icon_index = 5;
        }
    }

    QZ_SHARED_PARSER& m_state;
    const CXmlSettingsDocument& m_document;
    const SRuleFilterLists& m_lists;
    QHash<QString, size_t> m_positions;  // rule table position by name key; the first rule of a name wins
};

// A file of version 1 was written when every rule took empty files whatever its "zero_files" said: each rule
// that says otherwise is set to take them, and the root gets the version mark. A rule without the key takes
// empty files when read. Only values change, so the file keeps its rules as they were written, each once.
void ConvertRulesDocument(CXmlSettingsDocument& document, int root)
{
    // The mark goes on the root first. Then every zero_files element under every general element
    // of every profile is set to true, however many there are.
    document.SetAttributes(root, QzRulesVersionMark());
    // Calls visit for each child of parent that has the given name, in document order.
    const auto children = [&document](int parent, const QString& name, const auto& visit) {
        for (int node = document.GetFirstChildNode(parent); node != -1; node = document.GetNextSiblingNode(node))
            if (document.IsNodeName(node, name))
                visit(node);
    };
    children(root, QStringLiteral("profile"), [&](int profile) {
        children(profile, QStringLiteral("general"), [&](int general) {
            children(general, QStringLiteral("zero_files"),
                     [&](int key) { document.SetNodeValue(key, QStringLiteral("true")); });
        });
    });
}

// Writes the converted file back and says once, in the Output list, what was done.
void SaveConvertedRules(const CXmlSettingsDocument& document, const QString& path)
{
    // TellKeptSettingsCopy is called whether or not the save worked.
    QString error;
    QString keptAs;
    const bool saved = document.Save(path, std::nullopt, &error, &keptAs);
    TellKeptSettingsCopy(path, keptAs);
    if (!saved) {
        SendErrorMessage(QStringLiteral("The scanning rules in '%1' come from an older version: for this run every "
                                        "rule takes empty files, as it did there. The converted rules cannot be "
                                        "written (%2); the file is left as it was and converted again at the next "
                                        "start.")
                             .arg(path, error),
                         QZ_MSG_WARNING, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
        return;
    }
    // Only a written file is recorded as current, so after a failed write the file is converted
    // again at the next start.
    QzRememberRulesAreCurrent();
    SendErrorMessage(QStringLiteral("The scanning rules in '%1' came from an older version and were converted "
                                    "once: every rule takes empty files (\"Scan zero size files\"), as it did "
                                    "there. A rule can leave them out again in Scanning Rules.")
                         .arg(path),
                     QZ_MSG_INFORMATION, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
}

}  // namespace

// Blanks are space and tab through carriage return. Example: "  -12abc" skips two blanks, takes
// the sign and stops at "a", giving -12. "99999999999" gives 2147483647, "-2147483648" keeps its
// value, and "+", "" or "x1" give 0.
int32_t ReadSettingsNumber(const QString& text)
{
    qsizetype at = 0;
    auto isBlank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (at < text.size() && isBlank(text.at(at)))
        ++at;
    bool negative = false;
    if (at < text.size() && (text.at(at) == u'+' || text.at(at) == u'-'))
        negative = text.at(at++) == u'-';
    // This is one past INT32_MAX, so the most negative value can be formed before clamping and no
    // multiplication can overflow.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; ++at)
        magnitude = std::min(kLimit, magnitude * 10 + (text.at(at).unicode() - u'0'));
    const int64_t value = negative ? -magnitude : magnitude;
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Each factory rule is built here once and stored twice, at the same index: a copy in the rule
// table and the original as a template. TakeName relies on this to recognise factory positions.
void SetupFactoryRules(QZ_SHARED_PARSER& state, const SRuleFilterLists& lists)
{
    QzProfilePtr installation =
        FactoryTemplate("Installation disk", "Scans and compresses Alias name only. No Directories or Files.");
    installation->use_folder_depth = true;
    installation->folder_depth = 0;
    SetFilters(*installation, lists);

    // No filter lists are set for this rule, so it keeps QZ_PROFILE's defaults for all four.
    QzProfilePtr tree =
        FactoryTemplate("Directory tree only", "Scans and compresses Directory tree, folders and filenames.");

    QzProfilePtr thumbnails = FactoryTemplate("Directory tree with thumbnails",
                                              "Adds thumbnails (with files of multiple pictures, only first one).");
    // Only the image list is set; the other three lists keep their defaults.
    thumbnails->use_max_images = true;
    thumbnails->image_filter = lists.image;

    QzProfilePtr office = FactoryTemplate("Focused on Office documents",
                                          "Full scans only files with Microsoft Office extensions.");
    office->document_properties = true;
    SetFilters(*office, lists);
    // This rule gets all lists except the archive list, which is emptied.
    office->archive_filter.clear();

    QzProfilePtr maximal = FactoryTemplate("Maximal details", "All scanning options are activated.");
    // Turns on eleven bool members through member pointers.
    for (bool QZ_PROFILE::*flag :
         {&QZ_PROFILE::zero_files, &QZ_PROFILE::recycle_bin_folders, &QZ_PROFILE::hidden_folders,
          &QZ_PROFILE::ask_password, &QZ_PROFILE::hidden_files, &QZ_PROFILE::remember_file_names,
          &QZ_PROFILE::generate_aliases, &QZ_PROFILE::nested_archives, &QZ_PROFILE::document_properties,
          &QZ_PROFILE::exif, &QZ_PROFILE::parser_generated_data})
        (*maximal).*flag = true;
    SetFilters(*maximal, lists);

    // This order fixes positions 0 to 4 in both tables.
    for (QzProfilePtr* factory : {&installation, &tree, &thumbnails, &office, &maximal}) {
        state.rules.push_back(std::make_unique<QZ_PROFILE>(**factory));
        state.factoryTemplates.push_back(std::move(*factory));
    }
}

void ReadRulesFile(QZ_SHARED_PARSER& state, const QString& path, const SRuleFilterLists& lists)
{
    CXmlSettingsDocument document;
    // The load error is kept in rulesFileProblem and the table is left as it is.
    if (!document.Load(path, &state.rulesFileProblem)) {
        TellUnreadableSettingsFile(path, state.rulesFileProblem,
                                   QStringLiteral("Scanning Rules and the wizard show the five factory rules"));
        return;
    }
    const int root = document.GetRootNode();
    if (!document.IsNodeName(root, QStringLiteral("profiles")))
        return;
    // Text without digits reads as 0.
    const int32_t version = ReadSettingsNumber(document.GetAttribute(root, kQzRulesVersionAttribute));
    const bool older = version < QZ_RULES_FILE_VERSION;
    const bool convertedBefore = QzRulesAreCurrent();
    // A file older than the mark is converted only while the registry has no record of a
    // conversion. Once it has one, an older file is read unchanged.
    const bool convert = older && !convertedBefore;
    // Conversion changes the loaded document before any rule is read. The rules of this run
    // therefore take empty files even if the save later fails.
    if (convert)
        ConvertRulesDocument(document, root);
    CRulesReader reader(state, document, lists);
    for (int node = document.GetFirstChildNode(root); node != -1; node = document.GetNextSiblingNode(node))
        if (document.IsNodeName(node, QStringLiteral("profile")))
            reader.ReadProfile(node);
    reader.NameNamelessRules();
    // A current file that is not yet recorded gets recorded, without anything being written.
    if (convert)
        SaveConvertedRules(document, path);
    else if (!older && !convertedBefore)
        QzRememberRulesAreCurrent();
}
