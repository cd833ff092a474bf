/*
 * Builds EXIF blocks from a plan of camera facts, and small JPEGs that can carry them, entirely in
 * memory. Ascii, Rationals and Short turn values into the byte layout that Add stores as an entry,
 * and MakeExif feeds them from the plan. Its result can go to MakeJpeg as the APP1 payload.
 * Numbers are laid out little-endian, matching the order set on the ExifData.
 */
#include "ExifFixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <lcms2.h>
#include <libexif/exif-data.h>
#include <vector>

namespace {

// The data must come from malloc, because libexif releases it with its own allocator, by default
// free. n has to agree with format and components: three rationals are 24 bytes.
void Add(ExifData* d, ExifIfd ifd, int tag, ExifFormat format, unsigned components, const void* bytes, std::size_t n)
{
    ExifEntry* e = exif_entry_new();
    e->tag = static_cast<ExifTag>(tag);
    e->format = format;
    e->components = components;
    e->size = static_cast<unsigned>(n);
    e->data = static_cast<unsigned char*>(std::malloc(n));
    std::memcpy(e->data, bytes, n);
    exif_content_add_entry(d->ifd[ifd], e);
    // The content holds its own reference now, so dropping ours leaves the entry alive until the
    // ExifData goes.
    exif_entry_unref(e);
}

void Ascii(ExifData* d, ExifIfd ifd, int tag, const std::string& s)
{
    // The count includes the closing zero: "AMBER 1" has 7 characters and is stored as 8.
    Add(d, ifd, tag, EXIF_FORMAT_ASCII, static_cast<unsigned>(s.size() + 1), s.c_str(), s.size() + 1);
}

void Rationals(ExifData* d, ExifIfd ifd, int tag, const unsigned* v, unsigned count)
{
    // v holds numerator and denominator in turn, so a count of 3 reads six numbers and fills 24
    // bytes.
    std::vector<unsigned char> b(8 * count);
    for (unsigned k = 0; k < count; ++k)
        exif_set_rational(b.data() + 8 * k, EXIF_BYTE_ORDER_INTEL, ExifRational{v[2 * k], v[2 * k + 1]});
    Add(d, ifd, tag, EXIF_FORMAT_RATIONAL, count, b.data(), b.size());
}

void Short(ExifData* d, ExifIfd ifd, int tag, unsigned v)
{
    unsigned char b[2];
    exif_set_short(b, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(v));
    Add(d, ifd, tag, EXIF_FORMAT_SHORT, 1, b, 2);
}

} // namespace

QByteArray MakeExif(const ExifPlan& s)
{
    ExifData* d = exif_data_new();
    exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(d, EXIF_BYTE_ORDER_INTEL);
    Ascii(d, EXIF_IFD_0, EXIF_TAG_MAKE, s.make);
    Ascii(d, EXIF_IFD_0, EXIF_TAG_MODEL, s.model);
    // Orientation 1 means upright and is left out, so the default plan yields a block without that
    // tag.
    if (s.orientation != 1) Short(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION, s.orientation);
    Ascii(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, s.taken);
    Ascii(d, EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL, s.lens);
    Rationals(d, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, s.exposure, 1);
    Rationals(d, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, s.fnumber, 1);
    Rationals(d, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, s.focal, 1);
    Short(d, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, s.iso);
    const char latRef[2] = {s.latRef, 0}, lonRef[2] = {s.lonRef, 0};
    Add(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, EXIF_FORMAT_ASCII, 2, latRef, 2);
    Rationals(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, s.lat, 3);
    Add(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF, EXIF_FORMAT_ASCII, 2, lonRef, 2);
    Rationals(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE, s.lon, 3);
    unsigned char* out = nullptr;
    unsigned size = 0;
    exif_data_save_data(d, &out, &size);
    exif_data_unref(d);
    // The bytes are copied before the library's buffer is freed.
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    std::free(out);
    return bytes;
}

QByteArray MakeJpeg(const QByteArray& app1, bool srgbProfile)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Markers must be written after this call and before the first scanline.
    jpeg_start_compress(&c, TRUE);
    if (!app1.isEmpty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                          static_cast<unsigned>(app1.size()));
    if (srgbProfile) {
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        cmsUInt32Number n = 0;
        // The first call, without a buffer, just reports the size needed.
        cmsSaveProfileToMem(p, nullptr, &n);
        std::vector<JOCTET> icc(n);
        cmsSaveProfileToMem(p, icc.data(), &n);
        cmsCloseProfile(p);
        jpeg_write_icc_profile(&c, icc.data(), n);
    }
    std::vector<JSAMPLE> row(16 * 3, 128);
    for (int y = 0; y < 8; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    // jpeg_mem_dest allocated this buffer, and destroying the compressor does not free it.
    std::free(out);
    return bytes;
}
