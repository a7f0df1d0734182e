// The picture worker program's start: it runs as the workers' parent or as a worker, and so wires the two.
#pragma once

#include "PictureServer.h"

// With "--parent", the workers' parent (RunWorkerParent, WorkerParent.h); otherwise a worker (BecomePictureWorker,
// PictureServer.h) with the limits its arguments name ("--memory-bytes N", "--processor-milliseconds N").
[[noreturn]] void RunPictureWorker(int argc, char** argv, const PictureLoaderFactory& make,
                                   const WorkerStart& start = {});
