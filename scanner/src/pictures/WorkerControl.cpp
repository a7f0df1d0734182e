/*
 * Carries one fixed-size packet per call on a sequenced-packet socket, with descriptors passed
 * beside it as SCM_RIGHTS. SendControl and ReceiveControl lay SWorkerControl out at fixed offsets
 * in host byte order: kind at 0, pid at 4, value at 8 and milliseconds at 16. Both ends rely on
 * that same layout.
 */
#include "WorkerControl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// 4 + 4 + 8 + 8 = 24 bytes; the offsets in SendControl and ReceiveControl must add up to this.
constexpr size_t kMessageBytes = sizeof(uint32_t) + sizeof(int32_t) + 2 * sizeof(uint64_t);

} // namespace

bool SendPacket(int socket, const void* bytes, size_t size, const int* descriptors, size_t count)
{
    if (count > size_t(kMaxControlDescriptors))
        return false;
    iovec part{const_cast<void*>(bytes), size};
    // The buffer fits the most descriptors, but msg_controllen below covers only count of them, so
    // the kernel passes exactly those.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxControlDescriptors)] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (count > 0) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(rights), descriptors, sizeof(int) * count);
    }
    ssize_t sent;
    // Retried when a signal interrupts it. MSG_NOSIGNAL turns a closed peer into a failed send
    // rather than a SIGPIPE.
    do
        sent = sendmsg(socket, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // A sequenced packet goes whole or not at all, so any other result counts as failure.
    return sent == ssize_t(size);
}

bool ReceivePacket(int socket, void* bytes, size_t size, int (&descriptors)[kMaxControlDescriptors], size_t* count)
{
    iovec part{bytes, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxControlDescriptors)] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    // MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec as they arrive.
    header.msg_controllen = sizeof control;
    ssize_t received;
    do
        received = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    *count = 0;
    // Descriptors are gathered even from a packet that is then rejected, so that the code below
    // can close them.
    for (cmsghdr* item = received < 0 ? nullptr : CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS)
            continue;
        // The descriptor count follows from the header's length, for example CMSG_LEN(0) + 8 bytes
        // gives 2.
        const size_t carried = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < carried && *count < size_t(kMaxControlDescriptors); ++i)
            std::memcpy(&descriptors[(*count)++], CMSG_DATA(item) + i * sizeof(int), sizeof(int));
    }
    // A shorter packet, or 0 bytes at the socket's end, fails the size test. MSG_TRUNC marks a
    // longer packet and MSG_CTRUNC marks lost descriptors.
    if (received == ssize_t(size) && !(header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
        return true;
    for (size_t i = 0; i < *count; ++i)
        close(descriptors[i]);
    *count = 0;
    return false;
}

bool SendControl(int socket, const SWorkerControl& message, const std::vector<int>& descriptors)
{
    char bytes[kMessageBytes];
    const uint32_t kind = uint32_t(message.kind);
    std::memcpy(bytes, &kind, 4);
    std::memcpy(bytes + 4, &message.pid, 4);
    std::memcpy(bytes + 8, &message.value, 8);
    std::memcpy(bytes + 16, &message.milliseconds, 8);
    return SendPacket(socket, bytes, sizeof bytes, descriptors.data(), descriptors.size());
}

bool ReceiveControl(int socket, SWorkerControl* message, std::vector<int>* descriptors)
{
    char bytes[kMessageBytes];
    int carried[kMaxControlDescriptors];
    size_t count = 0;
    if (!ReceivePacket(socket, bytes, sizeof bytes, carried, &count))
        return false;
    uint32_t kind;
    std::memcpy(&kind, bytes, 4);
    message->kind = WorkerControl(kind);
    std::memcpy(&message->pid, bytes + 4, 4);
    std::memcpy(&message->value, bytes + 8, 8);
    std::memcpy(&message->milliseconds, bytes + 16, 8);
    // Without a vector to take them, the received descriptors are closed so that none stays open
    // in this process.
    if (descriptors)
        descriptors->assign(carried, carried + count);
    else
        for (size_t i = 0; i < count; ++i)
            close(carried[i]);
    return true;
}
