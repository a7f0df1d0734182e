/*
 * Converts a PDF to UTF-8 text by running the external pdftotext tool, returning QZ_S_OK only when
 * the process finished with exit code zero.
 */
#include "qzcatalog/PdfText.h"

#include "qzshared/QzStatus.h"

#include <QFileInfo>

int32_t PdfToText(const QString& pdfPath, const QString& outputPath, const std::atomic<int32_t>* runState,
                  std::chrono::milliseconds timeout)
{
    // A run state of -1 refuses to start, as do empty paths.
    if (pdfPath.isEmpty() || outputPath.isEmpty() || (runState && runState->load() == -1))
        return QZ_E_FAIL;
    // Absolute paths begin with "/", so no name can pass for an option.
    const QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                QFileInfo(pdfPath).absoluteFilePath(), QFileInfo(outputPath).absoluteFilePath()};
    int exitCode = -1;
    const QZE_ProcessResult result =
        RunProcess(QStringLiteral("pdftotext"), arguments, runState, timeout, &exitCode);
    return result == QZE_ProcessResult::Finished && exitCode == 0 ? QZ_S_OK : QZ_E_FAIL;
}
