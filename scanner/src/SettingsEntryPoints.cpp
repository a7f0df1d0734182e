/*
 * Keeps one process-wide table of settings entry points and fills each empty slot with a stub that
 * returns QZ_E_NOTIMPL, so callers can call any slot without a null check.
 */
#include "qzcatalog/SettingsEntryPoints.h"

#include "qzshared/QzStatus.h"

#include <utility>

namespace {

int32_t NotImplemented(void*, QWidget*)
{
    return QZ_E_NOTIMPL;
}

SSettingsEntryPoints WithDefaults(SSettingsEntryPoints table)
{
    for (auto* entry : {&table.setupParsers, &table.setupProfiles, &table.setupParsing, &table.setupFind})
        if (!*entry)
            *entry = NotImplemented;
    if (!table.createJobWindow)
        table.createJobWindow = [](void*) { return QZ_E_NOTIMPL; };
    return table;
}

SSettingsEntryPoints& Table()
{
    static SSettingsEntryPoints table = WithDefaults({});
    return table;
}

}  // namespace

const SSettingsEntryPoints& SettingsEntryPoints()
{
    return Table();
}

// Swaps in the new table, with its empty slots defaulted, and hands back the previous one so a
// caller can restore it.
SSettingsEntryPoints SetSettingsEntryPoints(SSettingsEntryPoints entryPoints)
{
    return std::exchange(Table(), WithDefaults(std::move(entryPoints)));
}
