// The plain functions through which the scanner opens the settings dialogs.
#include "qzctlgset/SettingsDialogs.h"

#include "ExtensionsDlg.h"
#include "FindDlg.h"
#include "RulesDlg.h"
#include "SettingsUi.h"
#include "TableCopies.h"

// Returns 0 when the dialog is accepted, and 1 for a null state block or a cancelled dialog. The
// dialog edits the parser tables and rules in place, so both are copied first and put back on
// cancel, including any text extensions it added to rules.
int32_t qzSetupParsers(void* stateBlock, QWidget* parent)
{
    auto* state = static_cast<QZ_SHARED_PARSER*>(stateBlock);
    if (!state)
        return 1;
    SParserTablesCopy copy = CopyParserTables(*state);
    // A new parser's extension may be added to rules' text filters.
    std::vector<QzProfilePtr> rules = CopyRules(state->rules);
    CExtensionsDlg dialog(state, DialogParent(parent));
    if (CSettingsUi::current().runDialog(dialog) == QDialog::Accepted)
        return 0;
    RestoreParserTables(*state, std::move(copy));
    state->rules = std::move(rules);
    return 1;
}

// Same copy-and-restore pattern, but only the rules table is saved, because the rules dialog edits
// just those.
int32_t qzSetupProfiles(void* stateBlock, QWidget* parent)
{
    auto* state = static_cast<QZ_SHARED_PARSER*>(stateBlock);
    if (!state)
        return 1;
    std::vector<QzProfilePtr> copies = CopyRules(state->rules);
    CRulesDlg dialog(state, false, DialogParent(parent));
    if (CSettingsUi::current().runDialog(dialog) == QDialog::Accepted)
        return 0;
    state->rules = std::move(copies);
    return 1;
}

// A missing find record also returns 1. No copy is taken here, so cancelling restores nothing in
// the state.
int32_t qzSetupFind(void* stateBlock, QWidget* parent)
{
    auto* state = static_cast<QZ_SHARED_PARSER*>(stateBlock);
    if (!state || !state->findRecord)
        return 1;
    CFindDlg dialog(state->findRecord, state->dataFolder, DialogParent(parent));
    return CSettingsUi::current().runDialog(dialog) == QDialog::Accepted ? 0 : 1;
}
