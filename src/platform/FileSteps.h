// The steps by which the program writes a file (create, write, flush, close,
// rename), in one place, so that every writer's failure path can be driven on
// purpose: a test sets a fault plan and the step it names fails as a full
// disk, a lost mount or a refused rename would make it fail. With no plan set
// each step is exactly the system call it stands for.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cerrno>
#include <functional>
#include <string>

namespace platform {

enum class FileStep { Create, Write, Flush, Close, Rename };

// Asked before each step with the file's path (for a rename, the file being
// replaced); returns the errno the step fails with, or 0 to let it run. For a
// write, lowering `allowed` below the byte count lets only that many bytes
// through before the failure (a volume that fills up mid-write).
using FileFaultPlan = std::function<int(FileStep step, const std::string& path, size_t& allowed)>;
// Tests only; null removes the plan.
void SetFileFaultPlanForTesting(FileFaultPlan plan);

// stdio steps: the same contracts as fopen, fwrite, fflush, fclose.
std::FILE* FileOpen(const std::string& path, const char* mode);
size_t FileWrite(const void* p, size_t size, std::FILE* f);
int FileFlush(std::FILE* f);
int FileClose(std::FILE* f);

// Descriptor steps: open(2) for writing, a whole write (retried on EINTR,
// false on any failure), fsync(2), close(2) and rename(2).
int FdCreate(const std::string& path, int flags, int mode);
bool FdWriteAll(int fd, const std::string& path, const void* p, size_t size);
int FdSync(int fd, const std::string& path);
int FdClose(int fd, const std::string& path);
int FileRename(const std::string& from, const std::string& to);

}  // namespace platform
