// The work of the Extensions dialog, without widgets: the sorted rows of the extension list, the parser list of
// the selected row and tab, the enable rules of the buttons and every change to the extension and parser tables
// of the state block, and writing "qzExtensions.xml".
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QString>

#include <vector>

class CXmlSettingsDocument;

// The tabs of the dialog and the category list each edits; the multimedia list has no tab.
constexpr int QZ_EXTENSION_TAB_COUNT = 5;
QZE_CategoryList ListOfTab(int tab);

// The icon a row shows: an image of the state block's small-icon list, or the system icon of its extension.
constexpr int QZ_ROW_SYSTEM_ICON = -1;

// The index in the small-icon list of the icon that the extension's icon parser gives it, or QZ_ROW_SYSTEM_ICON
// when it has no icon parser, the parser is missing or external, or it lists no such extension.
int ExtensionSmallIcon(const QZ_SHARED_PARSER& state, const QZ_EXTENSION& extension);
// The position in the parser's extension table of the entry for the extension (ignoring case), or -1.
int FindParserExtension(const QZ_PARSER_INFO& parser, const QString& extension);
// The parser at the index, or null when there is none.
const QZ_PARSER_INFO* ParserAt(const QZ_SHARED_PARSER& state, uint32_t index);

class CExtensionsEditor {
public:
    struct SRow {
        int record;     // index in the extension table
        int smallIcon;  // QZ_ROW_SYSTEM_ICON or an image of the small-icon list
    };

    explicit CExtensionsEditor(QZ_SHARED_PARSER* state);

    // Rows in the list's order: ascending by extension.
    const std::vector<SRow>& rows() const { return m_rows; }
    const QZ_EXTENSION& recordOf(int row) const;
    int selectedRow() const { return m_selectedRow; }
    void selectRow(int row);  // -1 for none
    int tab() const { return m_tab; }
    void selectTab(int tab);
    // Position in the shown parser list of the selected tree item, -1 for none.
    int selectedEntry() const { return m_selectedEntry; }
    void selectEntry(int position);
    // The parser list of the selected row and tab (empty without a selected row).
    QList<uint32_t> shownList() const;
    QString parserName(uint32_t entry) const;

    // Enable rules.
    bool canChangeExtension() const;
    bool canRemoveExtension() const;
    bool canNewParser() const;
    bool canEnable() const;
    bool canDisable() const;
    bool canChangeParser() const;
    bool canRemoveParser() const;
    bool canMoveUp() const;
    bool canMoveDown() const;

    // The information text of the selected tree item, empty for none.
    QString parserInformation() const;

    void setEntryUsed(int position, bool used);
    void moveUp();
    void moveDown();
    void setDisabled(bool disabled);
    // Appends a new record and selects its row; answers the row.
    int addExtension(const QString& extension, const QString& comment);
    // The selected record takes the text and comment; its row takes the icon of its icon parser.
    void changeExtension(const QString& extension, const QString& comment);
    void removeExtension();
    // A new external parser for the selected extension's text list.
    void addExternalParser(const QString& description, const QString& path, const QString& command);
    // The selected external parser takes the three texts.
    void changeExternalParser(const QString& description, const QString& path, const QString& command);
    // The selected entry leaves the list; the parser record stays in the table.
    void removeParserEntry();
    // The selected parser when it is an external one, else null.
    const QZ_PARSER_INFO* selectedExternalParser() const;
    // Rebuilds the extensions from the extension tables of the parsers that are not external.
    void resetAll();

    // The document "qzExtensions.xml" holds: the rows from top to bottom.
    void buildDocument(CXmlSettingsDocument& document) const;
    QString filePath() const;
    // Writes the document to the file; an unreadable file is kept beside it first and the Output list says
    // where. The state block then forgets that the file could not be read. False, with the reason in error when
    // one is given, when it cannot be written.
    bool save(QString* error = nullptr);

private:
    QZ_EXTENSION* selectedRecord() const;
    QList<uint32_t>* shownListPtr() const;
    QZ_PARSER_INFO* selectedParser() const;
    // Puts the rows in order again; the selected row follows its record.
    void sortRows();
    int rowOfRecord(int record) const;
    void insertByPriority(QList<uint32_t>& list, uint32_t parserIndex, const QZ_PARSER_EXTENSION& entry) const;
    void moveEntry(int offset);

    QZ_SHARED_PARSER* m_state;
    std::vector<SRow> m_rows;
    int m_selectedRow = -1;
    int m_tab = 0;
    int m_selectedEntry = -1;
};
