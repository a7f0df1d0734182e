/*
 * Holds one process-wide table of the settings dialogs' entry points, filled at first use with the
 * dialogs library's functions. SetSettingsEntryPoints swaps in another table and returns the
 * previous one. Before the swap, every empty slot of the new table is filled with a function
 * returning QZ_E_NOTIMPL, so a table set this way has no null slots.
 */
#include "qzcatalog/SettingsEntryPoints.h"

#include "qzctlgset/SettingsDialogs.h"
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

// The functions of the settings dialogs library.
SSettingsEntryPoints DialogsLibrary()
{
    SSettingsEntryPoints table;
    table.setupParsers = qzSetupParsers;
    table.setupProfiles = qzSetupProfiles;
    table.setupParsing = qzSetupParsing;
    table.createJobWindow = qzCreateJobWindow;
    table.setupFind = qzSetupFind;
    return table;
}

SSettingsEntryPoints& Table()
{
    static SSettingsEntryPoints table = DialogsLibrary();
    return table;
}

}  // namespace

const SSettingsEntryPoints& SettingsEntryPoints()
{
    return Table();
}

SSettingsEntryPoints SetSettingsEntryPoints(SSettingsEntryPoints entryPoints)
{
    return std::exchange(Table(), WithDefaults(std::move(entryPoints)));
}
