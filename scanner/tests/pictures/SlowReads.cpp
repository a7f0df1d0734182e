// Preloaded into a program, slows its reads of regular files to about 1 MB/s, 64 KiB a call at most, as a slow
// medium would: the reads go on for long, and each ends after a short while.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace {

constexpr size_t kMostBytes = 64 << 10;
constexpr long kNanosecondsPerByte = 1000;

} // namespace

extern "C" ssize_t read(int fd, void* bytes, size_t count)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        count = std::min(count, kMostBytes);
        const timespec pause{0, long(count) * kNanosecondsPerByte};
        nanosleep(&pause, nullptr);
    }
    return next(fd, bytes, count);
}
