// Bytes kept for a later undo, out of the program's memory: in a file of the
// user's cache folder that has no name, so that it goes with the program
// (a crash included) and leaves nothing behind; read back when the undo
// comes. Where no such file can be made or written (no folder, a full disk),
// the bytes stay in memory. A day of turning photographs then holds no
// gigabytes of originals in memory.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class KeptBytes {
public:
    KeptBytes() = default;
    // Writes the bytes away (on the caller's thread: a worker's).
    explicit KeptBytes(std::vector<unsigned char> bytes);
    ~KeptBytes();
    KeptBytes(KeptBytes&& o) noexcept;
    KeptBytes& operator=(KeptBytes&& o) noexcept;
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;

    // The bytes as they were kept; throws std::runtime_error with the
    // system's reason when the file cannot be read back.
    std::vector<unsigned char> Read() const;
    std::size_t Size() const { return size_; }
    bool InMemory() const { return fd_ < 0; }

    // The folder of the files (tests): "" for the user's cache folder.
    static void SetFolderForTests(const std::string& folder);

private:
    void Close();

    int fd_ = -1;
    std::size_t size_ = 0;
    std::vector<unsigned char> memory_;
};
