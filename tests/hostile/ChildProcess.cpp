/*
 * Lets a parent drain a forked child's pipe, then reap it; draining first keeps a full pipe from
 * blocking both sides.
 */
#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

std::string ReadToEnd(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

int WaitForChild(pid_t pid, rusage* usage)
{
    int status = 0;
    wait4(pid, &status, 0, usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}
