// Pictures with camera facts, made here with the libraries: EXIF through
// libexif, the JPEG through libjpeg, the sRGB profile through lcms2.
#pragma once
#include <QByteArray>
#include <string>

struct ExifPlan {
    std::string make = "PELMORA", model = "AMBER 1", lens = "50mm F1.8";
    std::string taken = "2024:05:01 12:34:56";
    unsigned exposure[2] = {1, 250}, fnumber[2] = {28, 10}, focal[2] = {50, 1};
    unsigned iso = 200;
    unsigned orientation = 1;
    // 35°40'52.32" N, 139°46'1.7616" E.
    char latRef = 'N', lonRef = 'E';
    unsigned lat[6] = {35, 1, 40, 1, 5232, 100}, lon[6] = {139, 1, 46, 1, 17616, 10000};
};

// The EXIF block as JPEG's APP1 holds it ("Exif\0\0" first).
QByteArray MakeExif(const ExifPlan& plan);
// A 16x8 JPEG with that APP1 and, when asked, lcms2's sRGB profile in APP2.
QByteArray MakeJpeg(const QByteArray& app1, bool srgbProfile);
