// The parent's side of a forked child that reports through a pipe.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <string>

// Everything the child writes to `fd` until it ends; closes `fd`.
std::string ReadToEnd(int fd);

// Waits for the child: its exit status, or 1000 + the signal that ended it.
// With `usage`, also what it used.
int WaitForChild(pid_t pid, rusage* usage = nullptr);
