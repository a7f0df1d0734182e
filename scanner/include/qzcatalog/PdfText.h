// The text of a PDF document, written by the pdftotext program of poppler-utils into a UTF-8 text file.
#pragma once

#include "qzcatalog/ProcessRunner.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>

// Runs "pdftotext -enc UTF-8 <pdf> <output>" as a child process (no shell) under the run state and time-out of
// external commands. 0 when the program ran to its end with exit code 0; QZ_E_FAIL when it could not start,
// failed (it cannot open or decrypt the document, or the document forbids copying its text), crashed, was
// cancelled or timed out. The output file may then exist or not: the caller deletes it.
int32_t PdfToText(const QString& pdfPath, const QString& outputPath, const std::atomic<int32_t>* runState,
                  std::chrono::milliseconds timeout = QZ_EXTERNAL_COMMAND_TIMEOUT);
