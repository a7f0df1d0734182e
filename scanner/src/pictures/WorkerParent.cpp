#include "WorkerParent.h"

#include "WorkerConfinement.h"
#include "WorkerControl.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <set>

namespace {

constexpr int kControl = STDIN_FILENO;

// In the forked worker: its descriptors, its session and its tie to the parent, then the worker's own start.
[[noreturn]] void RunWorker(const std::vector<int>& descriptors, const SWorkerControl& limits, pid_t parent,
                            const PictureLoaderFactory& make, const WorkerStart& start)
{
    if (dup2(descriptors[0], STDIN_FILENO) < 0 || dup2(descriptors[0], STDOUT_FILENO) < 0)
        _exit(127);
    const bool pictures = descriptors.size() > 1;
    if (pictures && dup2(descriptors[1], kPictureChannel) < 0)
        _exit(127);
    if (setsid() < 0 || close_range(pictures ? kPictureChannel + 1 : kPictureChannel, ~0U, 0) != 0)
        _exit(127);
    // A parent that ended before the signal was set is not seen by the signal: the worker then has another one.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
    BecomePictureWorker(limits.value, limits.milliseconds, make, start);
}

// A new worker's pid, or a negative error number.
pid_t StartWorker(const std::vector<int>& descriptors, const SWorkerControl& limits, const PictureLoaderFactory& make,
                  const WorkerStart& start)
{
    if (descriptors.empty() || descriptors.size() > 2)
        return -EINVAL;
    const pid_t parent = getpid();
    const pid_t worker = fork();
    if (worker == 0)
        RunWorker(descriptors, limits, parent, make, start);
    return worker < 0 ? -errno : worker;
}

// Ends the worker's process group, then the worker, and collects it: its wait status. The worker, collected only
// here, holds its pid and its group's number until then, so that no other process can be hit. It is killed by
// itself too, since a worker just forked may not have made its group yet.
int EndWorker(pid_t worker)
{
    kill(-worker, SIGKILL);
    kill(worker, SIGKILL);
    int status = 0;
    while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

int RunWorkerParent(const PictureLoaderFactory& make, const WorkerStart& start)
{
    // Workers are collected by their pid only; an inherited "ignore" would let the system collect them at once.
    signal(SIGCHLD, SIG_DFL);
    LoadDecoderLibraries();
    PrepareWorkerConfinement();
    if (!SendControl(kControl, {WorkerControl::Start, int32_t(getpid()), 0}))
        return 1;
    std::set<pid_t> workers;
    SWorkerControl message;
    std::vector<int> descriptors;
    while (ReceiveControl(kControl, &message, &descriptors)) {
        SWorkerControl reply{message.kind, message.pid, 0};
        if (message.kind == WorkerControl::Dismiss) {
            if (workers.erase(message.pid) == 1)
                EndWorker(message.pid);
        } else if (message.kind == WorkerControl::Start) {
            reply.pid = StartWorker(descriptors, message, make, start);
            if (reply.pid > 0)
                workers.insert(reply.pid);
        } else if (message.kind == WorkerControl::End && workers.erase(message.pid) == 1) {
            reply.value = uint64_t(uint32_t(EndWorker(message.pid)));
        } else {
            reply.pid = -EINVAL;
        }
        for (const int descriptor : descriptors)
            close(descriptor);
        descriptors.clear();
        if (message.kind != WorkerControl::Dismiss && !SendControl(kControl, reply))
            break;
    }
    for (const pid_t worker : workers)
        EndWorker(worker);
    return 0;
}
