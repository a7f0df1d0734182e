// The picture worker's side: requests from the scanner answered with FreeImage, DevIL and Qt's image readers.
#pragma once

#include "PictureLoaders.h"
#include "PictureWorkerProtocol.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Makes the loader of a number (kPictureLoaderFreeImage, kPictureLoaderDevIL or kPictureLoaderQt); null for
// another number.
using PictureLoaderFactory = std::function<std::unique_ptr<CPictureDecoder>(int loader)>;
// What a worker does first, before it limits and confines itself: nothing for the real worker; the tests' stand-in
// worker makes a process of its own there.
using WorkerStart = std::function<void()>;

// FreeImage, DevIL and Qt's image readers.
std::unique_ptr<CPictureDecoder> MakeWorkerDecoder(int loader);
// The name of a loader, as messages give it: "FreeImage", "DevIL" or "Qt"; empty for another number.
QString LoaderName(int loader);

// Keeps the picture measured or opened last, so that the calls about one picture read its header and decode it
// once; a call about another picture opens that one first. A request that names a format of SystemFormats.h is
// read by that format's Qt reader alone. Once a loader could not read a picture, or read one without such a
// request, or failed to decode it or one of its pages, every answer says the process may be hurt. Each answer
// carries what the decoders said since the last one, loader by loader.
class CPictureServer
{
public:
    explicit CPictureServer(PictureLoaderFactory make) : m_make(std::move(make)) {}
    // descriptor: the request's picture file, open to read (-1 when the scanner could not open it); the loaders
    // keep copies of it, and the caller closes it after the answer.
    SPictureAnswer Answer(const SPictureRequest& request, int descriptor);

private:
    // Measures the picture with the loaders in turn from the firstLoader'th of the request's and keeps the first
    // that can read it.
    PictureOpen Measure(const SPictureRequest& request, QSize* size, size_t firstLoader);
    // Decodes the picture measured last; when that fails and any loader was asked for, the next loader measures
    // and decodes it.
    PictureOpen Open(const SPictureRequest& request);
    SPictureAnswer Serve(const SPictureRequest& request);
    // The loaders the request asks for, in the order they are tried.
    std::vector<int> Loaders(const SPictureRequest& request) const;

    PictureLoaderFactory m_make;
    SPictureFile m_file;  // the file of the request being answered
    uint64_t m_picture = 0;
    size_t m_loaderIndex = 0;  // of the loader that measured the picture, among the request's
    std::unique_ptr<CPictureDecoder> m_open;
    bool m_decoded = false;
    bool m_hurt = false;
};

// The worker's steps, in the order BecomePictureWorker takes them.
// Limits the address space to what the process uses now plus memoryBytes, and the processor time to what it used
// so far plus processorMilliseconds (rounded up to whole seconds: the process is killed when it has used them);
// 0 for no limit. Both are hard limits, which the process cannot lift. No core files. Threads started from then on
// get small stacks and share one heap.
void LimitPictureWorker(uint64_t memoryBytes, uint64_t processorMilliseconds);
// Sets FreeImage, DevIL and Qt's image readers up, with everything they would load at their first picture.
void LoadDecoderLibraries();
// Says it is ready with a message that is empty, or says why it could not confine itself (unconfined), then answers
// the requests on standard input until that ends (status 0; 2 for a request that is not well-formed, or one whose
// picture message did not come). Each request's picture
// arrives on kPictureChannel before it (see PictureWorkerProtocol.h); the worker opens no file by name. What the
// libraries write to standard output goes to standard error.
int ServePictures(const PictureLoaderFactory& make, const std::string& unconfined = {});

// A worker: runs start, sets its limits (LimitPictureWorker), loads the decoders' libraries, confines itself
// (WorkerConfinement.h), then serves the pictures. It ends the process with ServePictures' status.
[[noreturn]] void BecomePictureWorker(uint64_t memoryBytes, uint64_t processorMilliseconds,
                                      const PictureLoaderFactory& make, const WorkerStart& start = {});
