// Preloaded into a program, slows its reads of regular files to about 1 MB/s, as a slow medium would: a read
// returns all it was asked for, but only after as long as the medium takes to deliver it.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace {

constexpr long long kNanosecondsPerByte = 1000;

} // namespace

extern "C" ssize_t read(int fd, void* bytes, size_t count)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const long long pause = static_cast<long long>(count) * kNanosecondsPerByte;
        const timespec delay{time_t(pause / 1000000000), long(pause % 1000000000)};
        nanosleep(&delay, nullptr);
    }
    return next(fd, bytes, count);
}
