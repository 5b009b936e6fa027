// The reason of the last refusal of a file reader on this thread, as the
// text of the line it wrote to standard output (without the path), so that
// a window can show it.
#pragma once

#include <cstdint>
#include <string>

// The reason of the last refusal; empty when the last call succeeded.
const std::string &last_read_error();
void set_last_read_error(std::string reason);

// Whether a reader may allocate `bytes` for a width x height image
// (allocation_fits of files.h: from 64 MiB on the bytes are weighed against
// the free memory).  A reader that would not fit prints "Alloc Error  !!",
// keeps the refusal ("メモリを確保できません: ...", naming the sizes) as the
// last reason and gets false.
bool large_allocation_fits(uint64_t bytes, long long width, long long height);
