#include "WorkerConfinement.h"

#include "PictureWorkerProtocol.h"

#include <seccomp.h>

#include <asm/ioctls.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A call the filter lets through: always, or only when every comparison of its arguments holds. A call listed in
// several rows goes through when one of them holds.
struct SAllowed
{
    int call;
    std::vector<scmp_arg_cmp> when;
};

// The argument (counted from 0) equals the value.
scmp_arg_cmp Is(unsigned argument, scmp_datum_t value)
{
    return scmp_arg_cmp{argument, SCMP_CMP_EQ, value, 0};
}

// The bits of mask in the argument are those of value.
scmp_arg_cmp MaskedIs(unsigned argument, scmp_datum_t mask, scmp_datum_t value)
{
    return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, mask, value};
}

// The worker's pid in the filter as it is compiled, put in by each worker as it installs the filter: above the
// largest pid the system gives (2^22), so that no other value of the filter equals it.
constexpr scmp_datum_t kPidStandIn = 0x7ffffff0;

// Flags of clone that, beside CLONE_THREAD, would make something other than a thread of this process.
constexpr scmp_datum_t kNotAThread = CLONE_PARENT | CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
                                     | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_PTRACE;

// What the worker calls while it serves, found by tracing it over pictures of every format it reads, in release
// and sanitizer builds. Everything else is refused.
std::vector<SAllowed> AllowedCalls()
{
    const scmp_datum_t self = kPidStandIn;
    return {
        // Memory: the allocators, the decoders' buffers, thread stacks. Nothing is mapped executable, so that
        // code a hostile picture wrote into memory cannot be made to run.
        {SCMP_SYS(brk), {}},
        {SCMP_SYS(mmap), {MaskedIs(2, PROT_EXEC, 0)}},
        {SCMP_SYS(mprotect), {MaskedIs(2, PROT_EXEC, 0)}},
        {SCMP_SYS(munmap), {}},
        {SCMP_SYS(mremap), {}},
        {SCMP_SYS(madvise), {}},
        // The requests, the answers, standard error, and the pictures through the descriptors handed in (read at
        // offsets, measured by descriptor), closed when done.
        {SCMP_SYS(read), {}},
        {SCMP_SYS(pread64), {}},
        {SCMP_SYS(readv), {}},
        {SCMP_SYS(write), {}},
        {SCMP_SYS(writev), {}},
        {SCMP_SYS(lseek), {}},
        {SCMP_SYS(close), {}},
        {SCMP_SYS(fstat), {}},
        {SCMP_SYS(newfstatat), {}},
        {SCMP_SYS(statx), {}},
        // Each request's picture arrives on the picture channel, and nowhere else.
        {SCMP_SYS(recvmsg), {Is(0, kPictureChannel)}},
        // Copies of descriptors: of the answers' pipe at the start, of a picture for each loader that reads it.
        {SCMP_SYS(dup), {}},
        {SCMP_SYS(dup2), {}},
        // Descriptor flags and status, read by the C library's streams: not a descriptor's owner, signal, lease or
        // locks.
        {SCMP_SYS(fcntl), {Is(1, F_GETFD)}},
        {SCMP_SYS(fcntl), {Is(1, F_SETFD)}},
        {SCMP_SYS(fcntl), {Is(1, F_GETFL)}},
        {SCMP_SYS(fcntl), {Is(1, F_DUPFD_CLOEXEC)}},
        // The C library asks whether standard output or error is a terminal before it buffers them.
        {SCMP_SYS(ioctl), {Is(1, TCGETS)}},
        // Threads: Qt scales large pictures on a pool of them, which wake each other through event counters.
        {SCMP_SYS(clone), {MaskedIs(0, CLONE_THREAD | kNotAThread, CLONE_THREAD)}},
        {SCMP_SYS(set_robust_list), {}},
        {SCMP_SYS(rseq), {}},
        {SCMP_SYS(futex), {}},
        {SCMP_SYS(eventfd2), {}},
        {SCMP_SYS(sched_yield), {}},
        {SCMP_SYS(sched_getaffinity), {}},
        {SCMP_SYS(prctl), {Is(0, PR_SET_NAME)}},
        {SCMP_SYS(gettid), {}},
        {SCMP_SYS(getpid), {}},
        {SCMP_SYS(exit), {}},
        {SCMP_SYS(exit_group), {}},
        // Signals: handlers and masks, and signals to itself only (abort, a thread's wake-up).
        {SCMP_SYS(rt_sigaction), {}},
        {SCMP_SYS(rt_sigprocmask), {}},
        {SCMP_SYS(rt_sigreturn), {}},
        {SCMP_SYS(sigaltstack), {}},
        {SCMP_SYS(restart_syscall), {}},
        {SCMP_SYS(tgkill), {Is(0, self)}},
        {SCMP_SYS(kill), {Is(0, self)}},
        // Time, processor time and limits read, never set: the limits are set before the filter goes on.
        {SCMP_SYS(clock_gettime), {}},
        {SCMP_SYS(clock_nanosleep), {}},
        {SCMP_SYS(nanosleep), {}},
        {SCMP_SYS(gettimeofday), {}},
        {SCMP_SYS(getrusage), {}},
        {SCMP_SYS(getrlimit), {}},
        {SCMP_SYS(prlimit64), {Is(0, 0), Is(2, 0)}},
        // Hash seeds; the memory size the C library's sort looks at before it sorts much.
        {SCMP_SYS(getrandom), {}},
        {SCMP_SYS(sysinfo), {}},
        // The sanitizer runtime of test builds tells readable memory by writing it into a pipe of its own.
        {SCMP_SYS(pipe2), {}},
    };
}

// The filter as a program of the kernel's packet filter, with kPidStandIn for the worker's pid; *error receives zero, or
// the error number of the failed call (libseccomp's calls return its negation). A refused call fails with EPERM
// rather than ending the worker: libraries probe for what the system offers and go on without it, and a refused
// call does nothing, so ending the process would only lose the picture. A call of another architecture is no
// probe: it ends the process.
std::vector<sock_filter> CompileFilter(int* error)
{
    const std::unique_ptr<void, decltype(&seccomp_release)> filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)),
                                                                   &seccomp_release);
    *error = filter ? 0 : ENOMEM;
    if (*error == 0)
        *error = -seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    for (const SAllowed& allowed : AllowedCalls())
        if (*error == 0)
            *error = -seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, allowed.call, unsigned(allowed.when.size()),
                                             allowed.when.data());
    // The C library makes its threads with clone when clone3 is missing, not when it is refused.
    if (*error == 0)
        *error = -seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    const int exported = *error == 0 ? memfd_create("worker filter", MFD_CLOEXEC) : -1;
    if (*error == 0 && exported < 0)
        *error = errno;
    if (*error == 0)
        *error = -seccomp_export_bpf(filter.get(), exported);
    std::vector<sock_filter> program;
    const off_t bytes = *error == 0 ? lseek(exported, 0, SEEK_END) : 0;
    if (bytes > 0 && bytes % off_t(sizeof(sock_filter)) == 0) {
        program.resize(size_t(bytes) / sizeof(sock_filter));
        if (pread(exported, program.data(), size_t(bytes), 0) != bytes)
            program.clear();
    }
    if (*error == 0 && program.empty())
        *error = EIO;
    if (exported >= 0)
        close(exported);
    return program;
}

// The filter compiled ahead (PrepareWorkerConfinement); empty while none was.
std::vector<sock_filter>& PreparedFilter()
{
    static std::vector<sock_filter> program;
    return program;
}

// Puts this process's pid in the program and installs it on every thread, also one a library may have started
// already: zero, or the error number.
int InstallFilter(std::vector<sock_filter> program)
{
    const auto self = uint32_t(getpid());
    for (sock_filter& instruction : program)
        if (instruction.code == (BPF_JMP | BPF_JEQ | BPF_K) && instruction.k == kPidStandIn)
            instruction.k = self;
    const sock_fprog filter{uint16_t(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    const long result = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter);
    // With TSYNC, a thread that could not take the filter is named by a positive number.
    return result == 0 ? 0 : result < 0 ? errno : ESRCH;
}

} // namespace

bool PrepareWorkerConfinement()
{
    int error = 0;
    PreparedFilter() = CompileFilter(&error);
    return error == 0;
}

// Gives up every capability the process holds, as a worker started by the administrator would hold them all: with
// none, locking memory beyond its limit, poisoning pages and reading what only the administrator may read are
// refused by the system itself, whatever calls the filter lets through. No program is started after, so nothing
// can give them back. 0, or the system's error.
int DropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0 ? 0 : errno;
}

bool ConfinePictureWorker(std::string* why)
{
    // The two hold without each other: a system that refuses to take the capabilities still gets the filter on.
    // The worker has one thread here, whose capabilities are the ones given up.
    const int dropped = DropCapabilities();
    int error = 0;
    std::vector<sock_filter> program = PreparedFilter().empty() ? CompileFilter(&error) : PreparedFilter();
    if (error == 0)
        error = InstallFilter(std::move(program));
    if (why) {
        why->clear();
        if (dropped != 0)
            *why = std::string("cannot give up its capabilities: ") + std::strerror(dropped);
        if (error != 0)
            *why += (why->empty() ? "" : "; ") + std::string(std::strerror(error));
    }
    return dropped == 0 && error == 0;
}
