#include "qzshared/HelpService.h"

#include <mutex>

namespace {

struct SHelpHook {
    std::mutex mutex;
    HelpHandler handler;
};

SHelpHook& Hook()
{
    static SHelpHook hook;
    return hook;
}

}  // namespace

void SetHelpHandler(HelpHandler handler)
{
    std::lock_guard lock(Hook().mutex);
    Hook().handler = std::move(handler);
}

int32_t RequestHelp(uint32_t contextId)
{
    HelpHandler handler;
    {
        std::lock_guard lock(Hook().mutex);
        handler = Hook().handler;
    }
    if (!handler)
        return -1;
    handler(contextId);  // outside the lock: the handler may open a page that asks for help itself
    return 0;
}
