/*
 * Keeps one refusal reason per thread for readers to set and windows to read.
 */
#include "core/diagnostic.h"

#include "core/files.h"

#include <cstdio>
#include <utility>

namespace {
// One reason for each thread, so readers on different threads do not overwrite each other's
// reason.
thread_local std::string g_reason;
}

const std::string &last_read_error()
{
    return g_reason;
}

void set_last_read_error(std::string reason)
{
    g_reason = std::move(reason);
}

bool large_allocation_fits(uint64_t bytes, long long width, long long height)
{
    if (allocation_fits(bytes))
        return true;
    std::string refusal = memory_refusal(bytes, picture_text(width, height));
    std::fputs("Alloc Error  !!\n", stdout);
    set_last_read_error(std::move(refusal));
    return false;
}
