#include "WorkerProgram.h"

#include "WorkerParent.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The number that follows the option among the arguments; nothing when the option is not there.
std::optional<uint64_t> Option(int argc, char** argv, const char* option)
{
    for (int index = 1; index + 1 < argc; ++index)
        if (std::strcmp(argv[index], option) == 0)
            return std::strtoull(argv[index + 1], nullptr, 10);
    return std::nullopt;
}

} // namespace

void RunPictureWorker(int argc, char** argv, const PictureLoaderFactory& make, const WorkerStart& start)
{
    if (argc == 2 && std::strcmp(argv[1], "--parent") == 0)
        std::exit(RunWorkerParent(make, start));
    BecomePictureWorker(Option(argc, argv, "--memory-bytes").value_or(0),
                        Option(argc, argv, "--processor-milliseconds").value_or(0), make, start);
}
