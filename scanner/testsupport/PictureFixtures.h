// Pictures for the picture reader's tests, made with QImage.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <utility>

// Big-endian bytes of a value, as picture headers store them.
QByteArray Be16(uint16_t value);
QByteArray Be32(uint32_t value);

// A picture of the size whose pixels cycle through colors distinct colours (row by row).
QImage MakeTestPicture(int width, int height, int colors);

// Writes the pictures as the pages of one TIFF file; true when written.
bool WriteMultiPageTiff(const QString& path, const QList<QImage>& pages);

// Small damaged pictures that FreeImage never finishes decoding (an X bitmap cut inside its bits, IFF files whose
// chunk lengths lead nowhere), then damaged pictures it gives up on (an MNG whose chunk length wraps, a 16-bit SGI
// cut short): names and contents.
QList<std::pair<QString, QByteArray>> DamagedPictures();

// The processes whose parent is parent and whose command name is command.
QList<int> ChildProcesses(int parent, const QByteArray& command);
// Whether the process has ended (it is gone, or left as a zombie that nobody reaped), waiting up to wait for it.
bool ProcessEnded(int pid, std::chrono::milliseconds wait);
// The processor time used by the children of this process that ended and were waited for, so far.
std::chrono::milliseconds EndedChildrenProcessorTime();
