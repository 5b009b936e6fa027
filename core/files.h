// Files as a careful program meets them: only regular files are read (a
// FIFO would block for ever, a device never ends), a file is replaced only
// by a complete new one, and large allocations are weighed against the
// memory the machine has free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Opens a regular file for reading without blocking on the way (a FIFO or a
// device is refused without being waited on).  Returns the descriptor, or
// -1 with `reason` in words: the system's text (missing, permission, ...),
// or "is a directory", "is a FIFO", "is a device", "is a socket".
int open_regular_file(const char *path, std::string &reason);
// The same as a binary C stream.
FILE *open_regular_stream(const char *path, std::string &reason);
// Refuses what open_regular_file refuses, without keeping the file open.
bool is_regular_file(const char *path, std::string &reason);

// Writes `target` without ever destroying the file that is there.  `write`
// is given the path of a new file in the target's folder (which does not
// exist yet) and writes the complete file there, returning false with a
// reason when it cannot.  The new file is then flushed to the disk and
// checked, given the old file's permissions (and its owner and group where
// the system lets the saving user give them), and only then renamed over
// the target.  A target that exists and is not a regular file (a device, a
// FIFO, a socket, a folder) is refused and left as it is; a symbolic link is
// followed, so the file it names is replaced, or created when the link
// names nothing yet (the link stays a link).  On any failure the target is
// as it was, no new file is left behind, false is returned and `reason`
// says why in words (the system's text where the system refused).
bool replace_file(const std::string &target,
                  const std::function<bool(const std::string &temp, std::string &reason)> &write, std::string &reason);

// Writes `size` bytes into a new file at `path`, which must not exist yet
// (a writer for replace_file).  Every write and the close are checked; on
// failure false is returned with the system's reason in words ("No space
// left on device", "File too large") and what was written stays for the
// caller to remove.
bool write_new_file(const std::string &path, const void *data, std::size_t size, std::string &reason);

// The memory the machine has free for a new allocation, in bytes: the
// kernel's estimate of available memory (MemAvailable), or the free pages
// where there is none.  The environment variable TELVANE_MEMORY_LIMIT (bytes,
// or a number followed by K, M or G) caps it, for running beside other work
// on a shared machine.
uint64_t available_memory();
// Whether TELVANE_MEMORY_LIMIT is unset, empty or a size above 0 that
// available_memory() takes; otherwise false with the reason in words
// ("TELVANE_MEMORY_LIMIT='lots' is not a size ..."), for a program to refuse
// it at start rather than ignore it.
bool memory_limit_valid(std::string &reason);
// Whether `bytes` more fit in available_memory() with a margin (an eighth
// of it is kept for the rest of the system).
bool memory_fits(uint64_t bytes);
// Whether an allocation of `bytes` may go ahead: below 64 MiB always (such
// an allocation cannot take the machine's memory, and reading the kernel's
// figures would cost more than it), from there on when memory_fits.
bool allocation_fits(uint64_t bytes);
// "12.3 MB" style text of a byte count, for messages.
std::string byte_text(uint64_t bytes);
// The refusal of an allocation of `bytes` for `what` (say "50000 × 50000 の
// 画像") that does not fit (memory_fits): "メモリを確保できません: " with
// what, the bytes it needs and the bytes free.  Empty when it fits.
std::string memory_refusal(uint64_t bytes, const std::string &what);
// The same words whether or not it fits now (for a refusal already decided).
std::string no_memory_text(uint64_t bytes, const std::string &what);
// "W × H の画像", the `what` of a picture's refusal.
std::string picture_text(long long width, long long height);
