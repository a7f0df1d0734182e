/*
 * Builds the command table once. Each row pairs a command identifier with its label, its shortcut
 * strings in QKeySequence's portable text form and, for some rows, a check or radio style.
 * CommandTable hands out a reference to one function-static list that MakeTable fills on first
 * use. The list lives until the program ends, so a caller may keep the reference.
 */
#include "CommandTable.h"

#include "app/commands.h"

namespace {

// Labels follow Qt's ampersand rule: the letter after & is the mnemonic, so "E&xit" marks x. A row
// may list several shortcuts for one command, e.g. Copy has both Ctrl+C and Ctrl+Ins, and Cut has
// Ctrl+X and Shift+Del.
QList<SCommandInfo> MakeTable()
{
    using S = CommandStyle;
    // Each row is aggregate-initialised in field order: identifier, label, shortcut list, then
    // style. Rows that give no style keep SCommandInfo's default. Radio rows come in runs: five
    // view modes, two tab positions and four looks. The eight arrange-by rows are Check. Only the
    // style is recorded here, not which rows exclude each other. The ID_ACCEL rows have an empty
    // label and carry only a shortcut.
    return {
        {ID_FILE_NEW, QStringLiteral("&New"), {QStringLiteral("Ctrl+N")}},
        {ID_FILE_OPEN, QStringLiteral("&Open"), {QStringLiteral("Ctrl+O")}},
        {ID_FILE_SAVE, QStringLiteral("&Save"), {QStringLiteral("Ctrl+S")}},
        {ID_FILE_PRINT, QStringLiteral("&Print"), {QStringLiteral("Ctrl+P")}},
        {ID_FILE_PRINT_SETUP, QStringLiteral("Print Set&up..."), {}},
        {ID_CREATE_FOLDER, QStringLiteral("Create New &Folder"), {}},
        {ID_ITEM_RENAME, QStringLiteral("Rename"), {QStringLiteral("F2")}},
        {ID_APP_EXIT, QStringLiteral("E&xit"), {}},
        {ID_EDIT_UNDO, QStringLiteral("&Undo"), {QStringLiteral("Alt+Backspace"), QStringLiteral("Ctrl+Z")}},
        {ID_EDIT_CUT, QStringLiteral("Cu&t"), {QStringLiteral("Ctrl+X"), QStringLiteral("Shift+Del")}},
        {ID_EDIT_COPY, QStringLiteral("&Copy"), {QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+Ins")}},
        {ID_EDIT_PASTE, QStringLiteral("&Paste"), {QStringLiteral("Ctrl+V"), QStringLiteral("Shift+Ins")}},
        {ID_ITEM_DELETE, QStringLiteral("Delete"), {QStringLiteral("Del")}},
        {ID_EDIT_SELECT_ALL, QStringLiteral("Select All"), {QStringLiteral("Ctrl+A")}},
        {ID_EDIT_INVERT_SELECTION, QStringLiteral("Invert Selection"), {QStringLiteral("Ctrl+I")}},
        {ID_EDIT_FIND, QStringLiteral("&Find..."), {QStringLiteral("Ctrl+F")}},
        {ID_ITEM_PROPERTIES, QStringLiteral("Properties"), {QStringLiteral("Alt+Return")}},
        {ID_VIEW_LARGE_ICONS, QStringLiteral("Large Icons"), {}, S::Radio},
        {ID_VIEW_SMALL_ICONS, QStringLiteral("Small Icons"), {}, S::Radio},
        {ID_VIEW_LIST, QStringLiteral("List"), {}, S::Radio},
        {ID_VIEW_DETAILS, QStringLiteral("Details"), {}, S::Radio},
        {ID_VIEW_THUMBNAILS, QStringLiteral("Thumbnails"), {}, S::Radio},
        {ID_ARRANGE_BY_NAME, QStringLiteral("Name"), {}, S::Check},
        {ID_ARRANGE_BY_ALIAS, QStringLiteral("Alias"), {}, S::Check},
        {ID_ARRANGE_BY_LENGTH, QStringLiteral("Length"), {}, S::Check},
        {ID_ARRANGE_BY_ATTRIBUTES, QStringLiteral("Attributes"), {}, S::Check},
        {ID_ARRANGE_BY_CREATED, QStringLiteral("Created"), {}, S::Check},
        {ID_ARRANGE_BY_MODIFIED, QStringLiteral("Modified"), {}, S::Check},
        {ID_ARRANGE_BY_USER_INDEX, QStringLiteral("User Index"), {}, S::Check},
        {ID_ARRANGE_BY_TYPE, QStringLiteral("Type"), {}, S::Check},
        {ID_GO_BACK, QStringLiteral("Back"), {}},
        {ID_GO_FORWARD, QStringLiteral("Forward"), {}},
        {ID_GO_UP, QStringLiteral("Up One Level"), {}},
        {ID_GO_ROOT, QStringLiteral("Root"), {}},
        {ID_VIEW_REFRESH, QStringLiteral("&Refresh"), {QStringLiteral("F5")}},
        {ID_CLEAR_ALL_MESSAGES, QStringLiteral("Clear All Messages"), {}},
        {ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"), {}, S::Check},
        {ID_VIEW_CAPTIONS, QStringLiteral("Control Bar &Captions"), {}, S::Check},
        {ID_VIEW_GRADIENT_CAPTIONS, QStringLiteral("&Gradient Captions"), {}, S::Check},
        {ID_VIEW_TAB_FLAT_BORDERS, QStringLiteral("&Flat Tab Borders"), {}, S::Check},
        {ID_MDI_TABS, QStringLiteral("&MDI Tabs"), {}, S::Check},
        {ID_MDI_TAB_ICONS, QStringLiteral("MDI Tab &Icons"), {}, S::Check},
        {ID_MDI_TABS_TOP, QStringLiteral("Tabs on &Top"), {}, S::Radio},
        {ID_MDI_TABS_BOTTOM, QStringLiteral("Tabs at &Bottom"), {}, S::Radio},
        {ID_CLOSE_DOCUMENT, QStringLiteral("&Close Document"), {}},
        {ID_LOOK_2000, QStringLiteral("&Native"), {}, S::Radio},
        {ID_LOOK_XP, QStringLiteral("&Light"), {}, S::Radio},
        {ID_LOOK_2003, QStringLiteral("&Blue"), {}, S::Radio},
        {ID_LOOK_2005, QStringLiteral("&Dark"), {}, S::Radio},
        {ID_VIEW_CATALOG_WINDOW, QStringLiteral("&Catalog Window"), {}, S::Check},
        {ID_VIEW_OUTPUT_WINDOW, QStringLiteral("&Output Window"), {}, S::Check},
        {ID_VIEW_INFORMATION_WINDOW, QStringLiteral("&Information Window"), {}, S::Check},
        {ID_VIEW_TOOLBAR_TOGGLE, QStringLiteral("&View Toolbar"), {}, S::Check},
        {ID_VIEW_CUSTOMIZE, QStringLiteral("&Customize..."), {}},
        {ID_HELP_KEYBOARD_MAP, QStringLiteral("&Keyboard Map..."), {}},
        {ID_CREATE_MEDIA_IMAGE, QStringLiteral("Create Media Image..."), {}},
        {ID_REFRESH_MEDIA_IMAGE, QStringLiteral("Refresh Media Image"), {}},
        {ID_SCANNING_RULES, QStringLiteral("Scanning Rules..."), {}},
        {ID_EXTENSION_SETTINGS, QStringLiteral("Extension Settings..."), {}},
        {ID_APP_OPTIONS, QStringLiteral("Options..."), {}},
        {ID_ADD_CD, QStringLiteral("&CD"), {}},
        {ID_ADD_FLOPPY, QStringLiteral("Floppy Disk"), {}},
        {ID_ADD_REMOVABLE, QStringLiteral("&Removable"), {}},
        {ID_ADD_PATH, QStringLiteral("&Path"), {}},
        {ID_WINDOW_NEW, QStringLiteral("&New Window"), {}},
        {ID_WINDOW_CASCADE, QStringLiteral("&Cascade"), {}},
        {ID_WINDOW_TILE_HORZ, QStringLiteral("Tile &Horizontal"), {}},
        {ID_WINDOW_TILE_VERT, QStringLiteral("Tile &Vertical"), {}},
        {ID_WINDOW_ARRANGE, QStringLiteral("&Arrange Icons"), {}},
        {ID_WINDOW_LIST, QStringLiteral("Windows..."), {}},
        {ID_WINDOW_NEW_VIEW, QStringLiteral("Open new Window"), {}},
        {ID_NEXT_PANE, QStringLiteral("Next Pane"), {QStringLiteral("F6")}},
        {ID_PREV_PANE, QStringLiteral("Previous Pane"), {QStringLiteral("Shift+F6")}},
        {ID_ACCEL_32787, QString(), {QStringLiteral("Ctrl+F7")}},
        {ID_ACCEL_32788, QString(), {QStringLiteral("F7")}},
        {ID_ACCEL_32790, QString(), {QStringLiteral("Ctrl+F5")}},
        {ID_ACCEL_32792, QString(), {QStringLiteral("F9")}},
        {ID_HELP, QStringLiteral("Contents"), {QStringLiteral("F1")}},
        {ID_HELP_INDEX, QStringLiteral("Index"), {}},
        {ID_HELP_FINDER, QStringLiteral("Search"), {}},
        {ID_CONTEXT_HELP, QStringLiteral("Context Help"), {QStringLiteral("Shift+F1")}},
        {ID_HELP_CONTENTS, QStringLiteral("Help Contents"), {}},
        {ID_APP_ABOUT, QStringLiteral("&About Velkor..."), {}},
    };
}

}  // namespace

// Returns the same list on every call, by reference, so no caller gets a copy of its own.
const QList<SCommandInfo>& CommandTable()
{
    // The function-local static is built on the first call only, and C++ guarantees that this
    // happens once even if two threads make the first call together.
    static const QList<SCommandInfo> table = MakeTable();
    return table;
}
