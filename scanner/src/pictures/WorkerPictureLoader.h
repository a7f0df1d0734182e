// FreeImage and DevIL as seen from the scanner: every call goes to the picture worker.
#pragma once

#include "PictureLoaders.h"
#include "PictureWorkerProtocol.h"

#include "qzcatalog/PictureWorker.h"

class CWorkerPictureLoader : public CPictureLoader
{
public:
    // loader: kAnyWorkerLoader (FreeImage, then DevIL, then Qt's readers; for a picture of a format of
    // SystemFormats.h that format's Qt reader alone, then FreeImage, then DevIL), or one of the three (Qt's readers:
    // that format's alone for such a picture). box: the box its thumbnails will be fitted into, which the worker is
    // told with the open (SPictureFile::box); an empty box or one a request may not name tells nothing.
    CWorkerPictureLoader(CPictureWorker& worker, int loader, QSize box)
        : m_worker(worker), m_loader(loader), m_box(WorkerBoxAllowed(box) ? box : QSize())
    {
    }
    ~CWorkerPictureLoader() override { m_worker.EndPicture(m_picture); }

    // Has the worker measure the picture, then open it within a processor time that follows the file's and the
    // picture's size as the scanner measured them, with each of the loaders in turn until one reads it. Failed when
    // the scanner refused the file from its own reading of it, or the worker failed on it or could not be started.
    PictureOpen Open(const QString& path) override;
    uint32_t PageCount() const override { return m_pages; }
    std::optional<QSize> PageSize(uint32_t page) override;
    // The page already fitted into box.
    std::optional<PicturePage> Page(uint32_t page, QSize box) override;
    // The loader that read the file.
    int Loader() const { return m_loader; }

private:
    // Has the worker measure and open the picture with the loader (Qt's with the format's reader alone, when one of
    // SystemFormats.h is named): as Open, without a word of a picture not read.
    PictureOpen OpenWith(int loader, uint32_t format);
    // A call about the picture; box is a page's. When the worker failed on it, a warning says why, with what the
    // decoders said.
    std::optional<SPictureAnswer> Call(PictureCall call, uint32_t page, QSize box);
    // The picture could not be read: what the decoders said about it goes to the log, once. What they say about
    // a picture they read well is no news for anybody.
    PictureOpen Failed(PictureOpen result);

    CPictureWorker& m_worker;
    int m_loader;
    QSize m_box;
    uint32_t m_format = 0;  // the format whose Qt reader alone is asked, if any
    uint64_t m_picture = 0;
    QByteArray m_path;
    uint32_t m_pages = 0;
    uint32_t m_milliseconds = 0;  // the processor time of each call about the picture
    SPictureNotes m_notes;
    bool m_warned = false;  // whether the picture's failure was told
};
