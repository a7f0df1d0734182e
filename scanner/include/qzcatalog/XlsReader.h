// The text of Excel workbooks, one text per worksheet: the BIFF records of the "Workbook" (BIFF8) stream of a
// compound document, else of its "Book" (BIFF5) stream, or of the whole file when it is a bare BIFF stream (BIFF2 to BIFF4).
// Cells of a row are joined by tabs, rows by CR LF.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class CXlsReader {
public:
    // Statuses of ReadCompoundFile.
    static constexpr int kNoWorkbookStream = 1;

    explicit CXlsReader(uint32_t codePage);
    CXlsReader(const CXlsReader&) = delete;
    CXlsReader& operator=(const CXlsReader&) = delete;

    void SetFileName(const QString& path) { m_sourcePath = path; }
    bool OpenFile();
    void CloseFile() { m_source.close(); }

    // 0 (also when the compound document has no workbook stream: no worksheets), 0x80004005 when the first
    // record is not a BIFF2 to BIFF8 start-of-file record, 0xA000000C when the workbook has a file password.
    int32_t Convert();

    int GetSheetCount() const { return int(m_sheets.size()); }
    uint32_t GetSheetTextLength(int index) const;
    // Copies up to bufferSize units of the worksheet's text from its start; read says how many. Always 0.
    int32_t GetSheetText(int index, char16_t* buffer, uint32_t bufferSize, uint32_t& read) const;

    // The workbook stream of the open compound document: 0 with the stream, kNoWorkbookStream when the
    // document has none, else the compound reader's status (CfbReader::kReadError and the others).
    int ReadCompoundFile(QByteArray& workbook);
    // One record, its body followed by at least one zero byte (a shared-string table with its continuations
    // and their piece ends, set by the record walk).
    void OnRecord(uint16_t type, const uint8_t* body, uint32_t length);
    // Appends a cell to the last worksheet: CR LF when the row changed, else a tab when the text is not empty.
    void AddCellText(uint32_t row, const QString& text);

private:
    int32_t WalkRecords(const QByteArray& stream);
    void ReadSharedStrings(const uint8_t* body, uint32_t length);
    QString Decode(const uint8_t* bytes, uint32_t count) const;
    void AddNumber(uint32_t row, double value);

    QString m_sourcePath;
    QFile m_source;
    uint32_t m_codePage;
    QStringList m_sharedStrings;
    std::vector<uint32_t> m_pieceEnds;  // where each piece of the shared-string table ends
    std::vector<QString> m_sheets;
    uint32_t m_lastRow = 0;
    uint64_t m_textUnits = 0;
};
