#include "WorkerControl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kMessageBytes = sizeof(uint32_t) + sizeof(int32_t) + 2 * sizeof(uint64_t);

} // namespace

bool SendControl(int socket, const SWorkerControl& message, const std::vector<int>& descriptors)
{
    if (descriptors.size() > size_t(kMaxControlDescriptors))
        return false;
    char bytes[kMessageBytes];
    const uint32_t kind = uint32_t(message.kind);
    std::memcpy(bytes, &kind, 4);
    std::memcpy(bytes + 4, &message.pid, 4);
    std::memcpy(bytes + 8, &message.value, 8);
    std::memcpy(bytes + 16, &message.milliseconds, 8);
    iovec part{bytes, sizeof bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxControlDescriptors)] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (!descriptors.empty()) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
    }
    ssize_t sent;
    do
        sent = sendmsg(socket, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof bytes);
}

bool ReceiveControl(int socket, SWorkerControl* message, std::vector<int>* descriptors)
{
    char bytes[kMessageBytes];
    iovec part{bytes, sizeof bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxControlDescriptors)] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t received;
    do
        received = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    std::vector<int> carried;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor;
            std::memcpy(&descriptor, CMSG_DATA(item) + i * sizeof(int), sizeof(int));
            carried.push_back(descriptor);
        }
    }
    const bool whole = received == ssize_t(sizeof bytes) && !(header.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
    if (!whole || !descriptors) {
        for (const int descriptor : carried)
            close(descriptor);
        carried.clear();
    }
    if (!whole)
        return false;
    uint32_t kind;
    std::memcpy(&kind, bytes, 4);
    message->kind = WorkerControl(kind);
    std::memcpy(&message->pid, bytes + 4, 4);
    std::memcpy(&message->value, bytes + 8, 8);
    std::memcpy(&message->milliseconds, bytes + 16, 8);
    if (descriptors)
        *descriptors = std::move(carried);
    return true;
}
