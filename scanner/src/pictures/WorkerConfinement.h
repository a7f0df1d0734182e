// The picture worker's confinement: a decoder that a hostile file takes over can read files and use what the
// process already holds (its memory, its pipes to the scanner), and nothing else.
#pragma once

// The leak checker of sanitizer builds stops the process's threads with ptrace at its exit, from a task of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__)
constexpr bool kConfinementLetsTheLeakCheckerTrace = true;
#else
constexpr bool kConfinementLetsTheLeakCheckerTrace = false;
#endif

// Installs a seccomp filter on every thread of the process, for the rest of its life. From then on the calls
// below fail with EPERM and change nothing:
// - opening a file for writing, creating it or cutting it short, and every call that changes a file's name,
//   links, contents, mode, owner, times or extended attributes; io_uring, whose operations no filter sees;
// - starting a program (execve, execveat), and starting a process (fork, vfork, clone without CLONE_VM): threads
//   stay allowed, which the decoders and Qt's image scaling use;
// - sockets: making, connecting, binding, listening, accepting;
// - other processes: signals to them (kill, tgkill, sigqueue to another process or a process group, pidfds),
//   reading or writing their memory (process_vm_readv and _writev), and ptrace; builds with the leak checker keep
//   ptrace, which it needs, and refuse only its requests that read or write another process's memory.
// openat2 and clone3, whose flags lie in memory that a filter cannot read, fail with ENOSYS, so that callers use
// openat and clone. A call from another architecture's system-call table (32-bit calls) kills the process.
// Calls newer than the installed libseccomp are unknown to it and stay allowed.
// True when the filter is in force. False when the system refused it (a kernel without seccomp): the reason goes
// to standard error and the process carries on unconfined, with its other limits, since refusing to serve
// would leave the pictures to Qt's readers inside the scanner itself.
bool ConfinePictureWorker();
