// The help service: every Help button and F1 asks it for the page of a help context. The main program registers
// the handler that opens the matching page; without a handler a request does nothing.
#pragma once

#include <cstdint>
#include <functional>

using HelpHandler = std::function<void(uint32_t contextId)>;

// Replaces an earlier handler; an empty handler clears it.
void SetHelpHandler(HelpHandler handler);
// 0 when a handler took the request, -1 when there is none.
int32_t RequestHelp(uint32_t contextId);
