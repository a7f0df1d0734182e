#include "WorkerConfinement.h"

#include <seccomp.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A call the filter refuses with the error: always, or only when the comparison of one of its arguments holds.
struct SDenial
{
    int call;
    int error = EPERM;
    std::optional<scmp_arg_cmp> when = std::nullopt;
};

// A comparison of the argument (counted from 0); a masked one compares the argument AND first with second.
scmp_arg_cmp Compare(unsigned argument, scmp_compare how, scmp_datum_t first, scmp_datum_t second = 0)
{
    return scmp_arg_cmp{argument, how, first, second};
}

scmp_arg_cmp HasBits(unsigned argument, scmp_datum_t bits)
{
    return Compare(argument, SCMP_CMP_MASKED_EQ, bits, bits);
}

void DenyWriting(std::vector<SDenial>* denials)
{
    // O_RDONLY is 0: write access shows in O_WRONLY or O_RDWR. O_TRUNC empties a file even when opened to read.
    for (const scmp_datum_t flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC}) {
        denials->push_back({SCMP_SYS(open), EPERM, HasBits(1, flag)});
        denials->push_back({SCMP_SYS(openat), EPERM, HasBits(2, flag)});
    }
    denials->push_back({SCMP_SYS(openat2), ENOSYS});
    for (const int call :
         {SCMP_SYS(creat), SCMP_SYS(truncate), SCMP_SYS(ftruncate), SCMP_SYS(fallocate), SCMP_SYS(rename),
          SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
          SCMP_SYS(symlinkat), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
          SCMP_SYS(rmdir), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(chmod), SCMP_SYS(fchmod),
          SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat),
          SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(futimesat), SCMP_SYS(utimensat), SCMP_SYS(setxattr),
          SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), SCMP_SYS(removexattr), SCMP_SYS(lremovexattr),
          SCMP_SYS(fremovexattr), SCMP_SYS(io_uring_setup)})
        denials->push_back({call});
    // Calls newer than the system's headers, where libseccomp knows them by name.
    for (const char* name : {"fchmodat2", "setxattrat", "removexattrat", "file_setattr"}) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR)
            denials->push_back({call});
    }
}

void DenyPrograms(std::vector<SDenial>* denials)
{
    for (const int call : {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork)})
        denials->push_back({call});
    // A thread shares the process's memory; a new process does not.
    denials->push_back({SCMP_SYS(clone), EPERM, Compare(0, SCMP_CMP_MASKED_EQ, CLONE_VM, 0)});
    denials->push_back({SCMP_SYS(clone3), ENOSYS});
}

void DenySockets(std::vector<SDenial>* denials)
{
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
                           SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4)})
        denials->push_back({call});
}

void DenyOtherProcesses(std::vector<SDenial>* denials)
{
    // Signals go to the process's own number only: not to another process, nor to 0 or -1 (a process group, every
    // process the user may signal).
    const scmp_arg_cmp other = Compare(0, SCMP_CMP_NE, scmp_datum_t(getpid()));
    for (const int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)})
        denials->push_back({call, EPERM, other});
    for (const int call : {SCMP_SYS(tkill), SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal),
                           SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev)})
        denials->push_back({call});
    if (!kConfinementLetsTheLeakCheckerTrace) {
        denials->push_back({SCMP_SYS(ptrace)});
        return;
    }
    // The leak checker attaches, reads registers, resumes and detaches; it reads memory directly, which it shares.
    // The requests up to PTRACE_POKEUSER read or write a traced process's memory and user area.
    denials->push_back({SCMP_SYS(ptrace), EPERM, Compare(0, SCMP_CMP_LE, PTRACE_POKEUSER)});
}

// Zero, or the error number of the failed libseccomp call (they return its negation).
int InstallFilter()
{
    std::vector<SDenial> denials;
    DenyWriting(&denials);
    DenyPrograms(&denials);
    DenySockets(&denials);
    DenyOtherProcesses(&denials);
    const std::unique_ptr<void, decltype(&seccomp_release)> filter(seccomp_init(SCMP_ACT_ALLOW), &seccomp_release);
    if (!filter)
        return ENOMEM;
    // Every thread, also one a library may have started already.
    if (const int failed = seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1))
        return -failed;
    for (const SDenial& denial : denials) {
        const int failed = seccomp_rule_add_array(filter.get(), SCMP_ACT_ERRNO(uint32_t(denial.error)), denial.call,
                                                  denial.when ? 1 : 0, denial.when ? &*denial.when : nullptr);
        if (failed)
            return -failed;
    }
    return -seccomp_load(filter.get());
}

} // namespace

bool ConfinePictureWorker()
{
    const int error = InstallFilter();
    if (error != 0)
        std::fprintf(stderr, "picture worker: cannot confine itself (%s); it decodes without that confinement\n",
                     std::strerror(error));
    return error == 0;
}
