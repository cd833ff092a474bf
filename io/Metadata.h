// What a picture file is: its name, size, format, colour profile and the
// facts its camera wrote (EXIF). Read from the headers only, through the
// format libraries and libexif; every text from the file comes out cleaned.
#pragma once
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PictureFacts {
    std::string file;       // the last path component, cleaned UTF-8
    std::int64_t bytes = -1;
    std::string format;     // "JPEG", "PNG", ... "JPEG XL"
    int width = 0, height = 0; // as shown: after the file's orientation
    int depth = 0;          // bits per sample (palette index bits for palette pictures)
    std::string colour;     // the embedded profile's description, or the colour the file names
    std::string taken;      // "2024-05-01 12:34:56"
    std::string make, model, lens;
    double exposure = 0;    // seconds
    double aperture = 0;    // f-number
    long iso = 0;
    double focal = 0;       // mm
    bool gps = false;
    double latitude = 0, longitude = 0; // degrees, south and west negative
};

// One line of the facts: the key of the command line, the label of the
// window and the value. Lines the picture lacks are left out.
struct FactLine {
    const char* key;
    const char* label;
    std::string value;
};
std::vector<FactLine> FactLines(const PictureFacts& facts);

// Reads the facts of the file named by its bytes, for the type code of the
// open rule. Only a regular file is read; the pixel data is not decoded.
// Throws PictureError with the messages of opening a picture.
PictureFacts ReadPictureFacts(const QByteArray& nativePath, int type);
// The same from bytes in memory (fuzzing, tests); no file name or size.
PictureFacts ReadPictureFactsData(const QByteArray& data, int type);

// Adds what an EXIF block says (a TIFF header and its directories, with or
// without JPEG's "Exif\0\0" before it). Damaged or hostile data gives fewer
// facts, never a failure.
void ReadExifFacts(const unsigned char* data, std::size_t size, PictureFacts& facts);

// Text from a file as one line of valid UTF-8 of at most maxBytes: invalid
// bytes become U+FFFD, control characters are dropped, runs of spaces
// become one, the ends are trimmed.
std::string CleanText(std::string_view raw, std::size_t maxBytes = 200);
