// The picture workers' parent: a process of the worker program that loads the decoders once and never decodes.
// The scanner starts one per scan and asks it for each new worker, which it forks: a worker then costs a fork, not
// the start of a program with its libraries.
#pragma once

#include "PictureServer.h"

// Runs the parent on the control socket at descriptor 0 (messages of WorkerControl.h) until the scanner closes it:
// loads the decoders' libraries (LoadDecoderLibraries), compiles the workers' filter once
// (PrepareWorkerConfinement), says it is ready, then
// forks a worker for each start request. A worker takes the request's first descriptor as its standard input and
// output and the second, if any, as descriptor 3; its standard error is the parent's. It makes a session of its own
// (no controlling terminal, its own process group), keeps no other descriptor, is killed when the parent ends,
// and then starts as a worker program does (BecomePictureWorker), with the request's
// limits. The parent ends a worker's process group only when the scanner asks (End, or Dismiss without an answer)
// and collects the worker only after that (at once for End; for Dismiss once it ended, without waiting for it), so
// that a worker's pid stays taken until then; at the end it ends those that are left. 0 when the scanner closed the socket.
int RunWorkerParent(const PictureLoaderFactory& make, const WorkerStart& start = {});
