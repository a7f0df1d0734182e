// Picture files: opened through a chain of image loaders (FreeImage, then DevIL, then Qt's image readers; for a
// picture whose name and first bytes name PNG, JPEG, TIFF, WebP, GIF or BMP, that format's Qt reader alone first),
// their pages counted and measured, and a thumbnail made of any page. All three decode in the picture worker
// (PictureWorker.h); Qt's readers of those six formats decode in the scanner's own process only where no worker can
// run at all, so a file the worker refused or failed on is never decoded here.
#pragma once

#include "qzshared/Dib.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

class CPictureLoader;
class CPictureWorker;

// Loader numbers, in the order they are tried.
constexpr int kPictureLoaderFreeImage = 0;
constexpr int kPictureLoaderDevIL = 1;
constexpr int kPictureLoaderQt = 2;

// Kinds of image information and thumbnails.
constexpr uint32_t kImageKindIcon = 1;
constexpr uint32_t kImageKindPicture = 2;

// What GetImageInfo reports: kind, width, height and a fourth word 0.
struct ParserImageInfo
{
    uint32_t kind = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(ParserImageInfo) == 16);

class CPictureReader
{
public:
    ~CPictureReader();
    CPictureReader(const CPictureReader&) = delete;
    CPictureReader& operator=(const CPictureReader&) = delete;

    // Opens path with the first loader that reads it, in the worker; with Qt's readers in this process only where
    // no worker can run at all. QZ_E_FAIL when none reads it (also for pictures larger than the limits on
    // hostile input, and files the worker failed on). The worker must outlive the reader. box: the box the
    // thumbnails will be fitted into, when known: a JPEG is then decoded no larger than they need (its pages'
    // sizes stay those of the whole picture).
    static int32_t Open(const QString& path, CPictureWorker& worker, std::unique_ptr<CPictureReader>* reader,
                        QSize box = QSize());
    // Opens path with one loader only (Qt's readers in this process where no worker can run at all).
    static int32_t OpenWith(int loader, const QString& path, CPictureWorker& worker,
                            std::unique_ptr<CPictureReader>* reader, QSize box = QSize());

    int GetLoader() const { return m_loaderNumber; }
    uint32_t GetImageCount() const;
    // Kind 2 with the page's width and height; QZ_E_INVALIDARG for an index not below the count,
    // QZ_E_FAIL when the page cannot be read.
    int32_t GetImageInfo(uint32_t index, ParserImageInfo* info);
    // The page's thumbnail fitted into box (QZ_E_INVALIDARG, QZ_E_FAIL as above).
    int32_t GetImageThumbnail(uint32_t index, QSize box, std::unique_ptr<CDib>* thumbnail);

private:
    CPictureReader(int loaderNumber, std::unique_ptr<CPictureLoader> loader);

    int m_loaderNumber;
    std::unique_ptr<CPictureLoader> m_loader;
};
