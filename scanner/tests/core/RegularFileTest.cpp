// Opening scanned files without blocking: only regular files are opened, a FIFO or a folder in their place is
// refused at once, and a copy from a medium refuses them too.
#include "qzcatalog/RegularFile.h"
#include "qzcatalog/ScanServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Opens and closes the FIFO's writing end whenever a reader waits on it, so that a blocking open in the code
// under test returns (and the test fails) instead of hanging.
class FifoWriterStandIn {
public:
    explicit FifoWriterStandIn(const QByteArray& fifo)
        : m_thread([this, fifo] {
              while (m_running) {
                  const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                      ::close(fd);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~FifoWriterStandIn()
    {
        m_running = false;
        m_thread.join();
    }

private:
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

}  // namespace

TEST(RegularFile, OnlyRegularFilesOpen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file.txt"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.txt"));
    const QString folder = dir.filePath(QStringLiteral("folder.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("content");
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::link(file, link));
    FifoWriterStandIn writer(QFile::encodeName(fifo));

    struct Case {
        QString path;
        bool regular;
        bool special;
    };
    const Case cases[] = {
        {file, true, false},   {link, true, false}, {fifo, false, true},
        {folder, false, true}, {dir.filePath(QStringLiteral("missing.txt")), false, false},
    };
    for (const Case& c : cases) {
        QFile opened;
        EXPECT_EQ(OpenRegularFile(opened, c.path), c.regular) << c.path.toStdString();
        if (c.regular) {
            EXPECT_EQ(opened.size(), 7);
            EXPECT_TRUE(opened.seek(2));
            EXPECT_EQ(opened.readAll(), "ntent");
        }
        EXPECT_EQ(NamesSpecialFile(c.path), c.special) << c.path.toStdString();
    }

    // A medium's file copied before it is read: a FIFO is not copied.
    const QString copy = dir.filePath(QStringLiteral("copy"));
    EXPECT_FALSE(CopyHostFile(QFile::encodeName(fifo), copy));
    EXPECT_TRUE(CopyHostFile(QFile::encodeName(file), copy));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "content");
}
