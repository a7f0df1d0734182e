// Fixed-width forms of the Windows types that stored records use.
#pragma once

#include <cstdint>

// 100-nanosecond ticks since 1601-01-01 UTC.
using FILETIME = uint64_t;
