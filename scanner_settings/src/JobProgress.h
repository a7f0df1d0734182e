// What the scanning job window computes without widgets: the percentage, the elapsed-time text, a path fitted
// to a width, and its one setting in "qzScanning.xml".
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// 0 before the work pass (processed negative), processed x 100 / total rounded to nearest while processed is
// below total, else 100 (also for an empty source).
int ComputePercent(int32_t processed, int32_t total);
// "h:mm:ss" of the milliseconds.
QString FormatElapsed(int64_t milliseconds);

// The text's width in pixels.
using TextMeasure = std::function<int(const QString&)>;
// The text when it fits; else its longest head that ends with "\", "/" or "#" followed by "..." and fits; else
// the first character and "..."; else empty.
QString FitPath(const QString& text, int width, const TextMeasure& measure);

// "qzScanning.xml" in the data folder.
QString ScanningSettingsPath(const QString& dataFolder);
// The auto-close setting of the file; false when the file does not load or holds no "close" element.
bool LoadAutoClose(const QString& path);
// False when the file could not be written.
bool SaveAutoClose(const QString& path, bool autoClose);
