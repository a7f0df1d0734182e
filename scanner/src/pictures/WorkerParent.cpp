#include "WorkerParent.h"

#include "WorkerConfinement.h"
#include "WorkerControl.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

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

// Ends the worker's process group, then the worker. It is killed by itself too, since a worker just forked may not
// have made its group yet. The worker, collected only later, holds its pid and its group's number until then, so
// that no other process can be hit.
void KillWorker(pid_t worker)
{
    kill(-worker, SIGKILL);
    kill(worker, SIGKILL);
}

// Collects a worker that was killed once it ended: its wait status.
int Collect(pid_t worker)
{
    int status = 0;
    while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int EndWorker(pid_t worker)
{
    KillWorker(worker);
    return Collect(worker);
}

// Dismissed workers, killed and not yet collected: each with a descriptor that can be read once it ended.
using Dismissed = std::map<pid_t, int>;

// Kills the worker and has it collected once it ended (AwaitMessage), so that the parent serves on meanwhile; at
// once where the system gives no descriptor of it.
void Dismiss(pid_t worker, Dismissed& dismissed)
{
    const int ended = int(syscall(SYS_pidfd_open, worker, 0));
    KillWorker(worker);
    if (ended < 0)
        Collect(worker);
    else
        dismissed.emplace(worker, ended);
}

// Waits until a message can be read on the control socket, collecting the dismissed workers that end meanwhile;
// false when the wait failed.
bool AwaitMessage(Dismissed& dismissed)
{
    for (;;) {
        std::vector<pollfd> ready{{kControl, POLLIN, 0}};
        for (const auto& [worker, ended] : dismissed)
            ready.push_back({ended, POLLIN, 0});
        if (poll(ready.data(), ready.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (size_t index = 1; index < ready.size(); ++index) {
            if (!ready[index].revents)
                continue;
            const auto found = std::find_if(dismissed.begin(), dismissed.end(),
                                            [&](const auto& worker) { return worker.second == ready[index].fd; });
            Collect(found->first);
            close(found->second);
            dismissed.erase(found);
        }
        if (ready[0].revents)
            return true;
    }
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
    // The end of a process takes a while, in which the next worker is started.
    Dismissed dismissed;
    SWorkerControl message;
    std::vector<int> descriptors;
    while (AwaitMessage(dismissed) && ReceiveControl(kControl, &message, &descriptors)) {
        SWorkerControl reply{message.kind, message.pid, 0};
        if (message.kind == WorkerControl::Dismiss) {
            if (workers.erase(message.pid) == 1)
                Dismiss(message.pid, dismissed);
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
    for (const auto& [worker, ended] : dismissed) {
        Collect(worker);
        close(ended);
    }
    return 0;
}
