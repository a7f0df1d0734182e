// The picture worker's confinement: a decoder that a hostile file takes over can use what the process already
// holds (its memory, its descriptors: the pictures handed in, its pipes to the scanner) and nothing else.
#pragma once

#include <string>

// Installs a seccomp filter on every thread of the process, for the rest of its life. It allows only the calls the
// decoders, Qt's image scaling, the C library and the sanitizer runtime of test builds make while a worker serves
// (the table in WorkerConfinement.cpp, each call with its reason), some only with harmless arguments: threads but no
// process, descriptor flags but no owner, signals to itself only, its own limits read but not set. Every other
// call fails with EPERM and does nothing: opening a file by name, sockets, starting a program or a process,
// touching another process, terminals, shared memory, changing a file's flags, calls newer than the system's
// headers. clone3, whose flags lie in memory a filter cannot read, fails with ENOSYS so that the C library makes
// its threads with clone. A call from another architecture's table (32-bit calls) kills the process.
// Release and sanitizer builds install the same filter; the leak checker of sanitizer builds, which traces the
// process from a task of its own, cannot run in a confined process (see BecomePictureWorker).
// Every capability the process holds is given up first (a worker the administrator started holds them all).
// True when the filter is in force. False when the system refused it (a kernel without seccomp): *why, if given,
// receives the system's reason, and the process carries on unconfined, with its other limits, since refusing to
// serve would leave the pictures to Qt's readers inside the scanner itself. The worker tells the scanner so.
bool ConfinePictureWorker(std::string* why = nullptr);
// Compiles the filter once in a process that forks workers, so that each of them installs it without compiling it
// again: ConfinePictureWorker then uses it. False when it could not be compiled (each worker then tries itself).
bool PrepareWorkerConfinement();
