// The platform's memory for pictures, installed as PixelMemory. Fresh memory
// costs a page fault at its first touch (on a virtual machine about 12 µs
// for each 4 KiB, as long as decoding the picture). So:
//  - huge pages where the system offers them (2 MiB a fault);
//  - the pages made present on another core while the decoder fills the
//    block from its start;
//  - the block of the last picture that went kept for the next picture of
//    similar size (a folder from one camera), pages and all.
#pragma once
#include <cstddef>

struct PictureMemoryOptions {
    bool hugePages = true;
    bool prefault = true;
    bool keepSpare = true;
};

// Makes PixelMemory use the platform's memory with these options.
void InstallPictureMemory(const PictureMemoryOptions& options = {});

// Whether new pictures' pages are made present ahead (as installed). Off
// while the program starts: making pages present holds the process's
// memory map, which the start-up's own mappings then wait for.
void PrefaultPictures(bool on);

// Makes the pages of memory mapped elsewhere (the window's own, say) present
// on another thread, without reading or writing a byte; a range unmapped
// meanwhile only ends it early.
void MakePresentAhead(const void* start, std::size_t bytes);
// The same, and each page read once as well: a virtual machine can make a
// page present and still charge its first touch (about 5 µs a page). Only
// for memory that stays mapped until EndReadAhead(start) has returned.
void ReadAhead(const void* start, std::size_t bytes);
void EndReadAhead(const void* start);

// The block kept for the next picture, in bytes (0 when none), and giving it back.
std::size_t SparePictureBytes();
void DropSparePicture();
