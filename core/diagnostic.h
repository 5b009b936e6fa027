// The reason of the last refusal of a file reader on this thread, as the
// text of the line it wrote to standard output (without the path), so that
// a window can show it.
#pragma once

#include <cstdint>
#include <string>

// The reason of the last refusal; empty when the last call succeeded.
const std::string &last_read_error();
void set_last_read_error(std::string reason);

// Whether a reader may allocate `bytes` for a width x height image.  From
// 64 MiB on the bytes are weighed against the free memory (memory_fits): a
// reader that would not fit prints "Alloc Error  !!", keeps the refusal
// ("メモリを確保できません: ...", naming the sizes) as the last reason and
// gets false.  Smaller allocations are not weighed; they cannot take the
// machine's memory, and reading the kernel's figures would cost more.
bool large_allocation_fits(uint64_t bytes, long long width, long long height);
