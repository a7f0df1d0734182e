// The messages between the scanner and the picture workers' parent, the process that forks each new worker. They
// travel one a packet over a sequenced-packet socket; a request to start a worker carries the new worker's
// descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class WorkerControl : uint32_t
{
    // To the parent: start a worker on the descriptors sent, whose address space may grow by value bytes and which
    // may use the processor for milliseconds. From the parent: the worker's pid, or a negative error number; the
    // parent sends one with its own pid when it is ready.
    Start = 1,
    // To the parent: end the worker pid and its process group. From the parent: it ended, value its wait status.
    End = 2,
    // To the parent: end the worker pid and its process group as End does, with no answer: for a worker whose
    // wait status nobody needs, so that its end costs the scanner no wait.
    Dismiss = 3,
};

struct SWorkerControl
{
    WorkerControl kind = WorkerControl::Start;
    int32_t pid = 0;
    uint64_t value = 0;
    uint64_t milliseconds = 0;
};

// The most descriptors one message carries.
constexpr int kMaxControlDescriptors = 4;

// One packet of size bytes with up to kMaxControlDescriptors descriptors beside it (SCM_RIGHTS), on a
// sequenced-packet socket; false when the socket failed. The picture channel's messages travel this way too.
bool SendPacket(int socket, const void* bytes, size_t size, const int* descriptors, size_t count);
// Receives one packet of exactly size bytes and the descriptors it carried (close-on-exec, then the caller's) into
// descriptors, their number into *count. False at the end of the socket, on a failure, and for a packet of another
// size or cut short (its descriptors are closed). It allocates nothing: a confined worker calls it.
bool ReceivePacket(int socket, void* bytes, size_t size, int (&descriptors)[kMaxControlDescriptors], size_t* count);

// Sends the message with up to kMaxControlDescriptors descriptors; false when the socket failed.
bool SendControl(int socket, const SWorkerControl& message, const std::vector<int>& descriptors = {});
// Receives one message and the descriptors it carried, which the caller then owns (close-on-exec). False at the end
// of the socket, on a failure, and for a packet that is not a whole message (its descriptors are closed).
bool ReceiveControl(int socket, SWorkerControl* message, std::vector<int>* descriptors);
