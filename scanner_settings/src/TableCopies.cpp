/*
 * Copies the scanner's parser tables (small icons, extensions, parser records) and its rule list,
 * and puts a parser-table copy back into the state by moving it in. CopyParserTables builds every
 * parser copy through CopyParserInfo. RestoreParserTables takes its argument by value and moves
 * each table out of it.
 */
#include "TableCopies.h"

#include "RuleOps.h"

#include <cstdlib>
#include <cstring>

QzParserInfoPtr CopyParserInfo(const QZ_PARSER_INFO& source)
{
    // The struct assignment copies every field, pointers included, so a built-in record's copy
    // keeps pointing at the same tables as its source.
    QzParserInfoPtr copy = NewParserInfo();
    *copy = source;
    if (source.kind != QZ_PARSER_PLUGIN && source.kind != QZ_PARSER_EXTERNAL)
        return copy;
    // The record owns these blocks: clear the shared pointers first, so a failed allocation frees only copies.
    copy->guid = nullptr;
    copy->name = nullptr;
    copy->extensions = nullptr;
    copy->extensionCount = 0;
    if (source.guid)
        copy->guid = MallocText(TextOf(source.guid));
    if (source.name)
        copy->name = MallocText(TextOf(source.name));
    // A null table or a count of zero or less leaves the copy with no table and a count of 0. For
    // example, a count of 3 copies exactly three QZ_PARSER_EXTENSION records.
    if (source.extensions && source.extensionCount > 0) {
        const size_t bytes = sizeof(QZ_PARSER_EXTENSION) * size_t(source.extensionCount);
        copy->extensions = static_cast<QZ_PARSER_EXTENSION*>(std::malloc(bytes));
        if (!copy->extensions)
            throw std::bad_alloc();
        std::memcpy(copy->extensions, source.extensions, bytes);
        copy->extensionCount = source.extensionCount;
    }
    return copy;
}

SParserTablesCopy CopyParserTables(const QZ_SHARED_PARSER& state)
{
    SParserTablesCopy copy;
    copy.smallIcons = state.smallIcons;
    for (const QzExtensionPtr& extension : state.extensions)
        copy.extensions.push_back(std::make_unique<QZ_EXTENSION>(*extension));
    for (const QzParserInfoPtr& parser : state.parsers)
        copy.parsers.push_back(CopyParserInfo(*parser));
    return copy;
}

void RestoreParserTables(QZ_SHARED_PARSER& state, SParserTablesCopy copy)
{
    state.smallIcons = std::move(copy.smallIcons);
    state.smallIcons.overlay1 = 1;
    state.extensions = std::move(copy.extensions);
    state.parsers = std::move(copy.parsers);
}

std::vector<QzProfilePtr> CopyRules(const std::vector<QzProfilePtr>& rules)
{
    std::vector<QzProfilePtr> copies;
    for (const QzProfilePtr& rule : rules) {
        // The defaults go in first, so any field CopyRule leaves alone holds its new-rule value
        // rather than a zeroed one.
        auto copy = std::make_unique<QZ_PROFILE>();
        SetNewRuleDefaults(*copy);
        CopyRule(*copy, *rule);
        copies.push_back(std::move(copy));
    }
    return copies;
}
