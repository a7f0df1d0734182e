// The picture worker's side: requests from the scanner answered with FreeImage and DevIL.
#pragma once

#include "PictureLoaders.h"
#include "PictureWorkerProtocol.h"

#include <functional>
#include <memory>

// Makes the loader of a number (kPictureLoaderFreeImage or kPictureLoaderDevIL); null for another number.
using PictureLoaderFactory = std::function<std::unique_ptr<CPictureLoader>(int loader)>;

// FreeImage and DevIL.
std::unique_ptr<CPictureLoader> MakeWorkerDecoder(int loader);

// Keeps the picture opened last, so that the calls about one picture decode it once; a call about another
// picture opens that one first.
class CPictureServer
{
public:
    explicit CPictureServer(PictureLoaderFactory make) : m_make(std::move(make)) {}
    SPictureAnswer Answer(const SPictureRequest& request);

private:
    PictureOpen Open(const SPictureRequest& request);

    PictureLoaderFactory m_make;
    uint64_t m_picture = 0;
    int m_loader = 0;
    std::unique_ptr<CPictureLoader> m_open;
};

// The worker program: limits its address space to what it uses at its start plus the bytes its arguments name
// ("--memory-bytes N"), then answers the requests on standard input until that ends (status 0; 2 for a request
// that is not well-formed). What the libraries write to standard output goes to standard error.
int RunPictureWorker(int argc, char** argv, const PictureLoaderFactory& make);
