// Waiting until a change to a file shows in its times: the file system
// stamps changes from a coarse clock, so a change in the same tick as the
// last one leaves the times as they were.
#pragma once
#include <QByteArray>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <time.h>

// Until the coarse clock has passed the file's last change; false when the
// file is not there.
inline bool WaitForNextFileTick(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return false;
    for (;;) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
