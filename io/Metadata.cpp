// The facts of a picture file from its headers. Each format through its own
// library, read through our device as far as the header goes; EXIF through
// libexif, colour profiles through lcms2.
#include "Metadata.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <jxl/decode.h>
#include <lcms2.h>
#include <libexif/exif-data.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/demux.h>

#include <unistd.h>

#include "DecodeInternal.h"
#include "Formats.h"
#include "PictureIO.h"
#include "Reason.h"
#include "RegularFile.h"

namespace {

using decode::FailCutShort;
using decode::FailUnreadable;
using decode::Input;

// Metadata blocks larger than this are not read: real EXIF is at most 64 KiB
// in JPEG and a few hundred KiB elsewhere; profiles stay far below.
constexpr std::size_t kMaxBlock = 4 * 1024 * 1024;
// Files read whole (WebP) or streamed to their end (JPEG XL) stop here.
constexpr std::int64_t kMaxScan = 512 * 1024 * 1024;
// This is the colour text for a picture without a profile: ReadFacts sets it before a reader runs,
// and ProfileDescription gives it for an empty profile.
constexpr char kNoProfile[] = "sRGB built-in";

// ---- text ----------------------------------------------------------------

std::string Fixed(double v, int decimals)
{
    // std::to_chars ignores the locale, so the decimal sign is a point everywhere. A number too
    // long for the 64 bytes gives an empty string instead of a cut one.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// One decimal, without a trailing ".0".
std::string Short(double v)
{
    // 8 becomes "8.0" and then "8", while 2.8 stays "2.8". The value is rounded before the test,
    // so 49.97 also becomes "50".
    std::string s = Fixed(v, 1);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// NaN fails here, which lets RationalOf report a missing or broken value as NaN and leaves the
// decision to this one test. Zero and hi itself are refused too.
bool Plausible(double v, double hi) { return std::isfinite(v) && v > 0 && v < hi; }

std::string ExposureText(double t)
{
    if (t >= 1) return Short(t) + " s";
    // Short times read better as a fraction: 0.004 gives x = 250 and "1/250 s". Between half a
    // second and one second a fraction fits only when x is nearly whole, so 0.8 (x = 1.25) stays
    // "0.8 s". The division needs t > 0, which FactLines checks before calling.
    const double x = 1 / t;
    if (x >= 1.95 || std::fabs(x - std::round(x)) < 0.05) return "1/" + std::to_string(std::llround(x)) + " s";
    return Short(t) + " s";
}

// EXIF dates "YYYY:MM:DD HH:MM:SS" with dashes in the date; anything else as
// cleaned text; an empty or zero date is none.
std::string DateText(const std::string& raw)
{
    std::string s = CleanText(raw, 64);
    const std::string zeros = "0000:00:00";
    // The comparison covers the date part alone, so a zero date is dropped whatever time follows
    // it.
    if (s.empty() || s.compare(0, zeros.size(), zeros) == 0) return {};
    // The length test comes first because s[4] and s[7] are read next. Only these two colons
    // change; those of the time stay.
    if (s.size() >= 10 && s[4] == ':' && s[7] == ':') {
        s[4] = '-';
        s[7] = '-';
    }
    return s;
}

// Names a colour space given by code numbers instead of a profile. ReadHeif passes the nclx values
// and ReadJxl the encoding of the codestream, which share this numbering. Primaries 9 with
// transfer 16 give "BT.2020, PQ"; a code without a name here is shown as its number.
std::string CodedName(int primaries, int transfer, bool grey)
{
    if (!grey && primaries == 1 && transfer == 13) return "sRGB";
    std::string p;
    switch (primaries) {
    case 1: p = "BT.709"; break;
    case 9: p = "BT.2020"; break;
    case 11: case 12: p = "P3"; break;
    default: p = "primaries " + std::to_string(primaries); break;
    }
    // A grey picture has no meaningful primaries, so whatever the switch chose is replaced and the
    // curve alone tells pictures apart. The sRGB shortcut above leaves grey out for the same
    // reason.
    if (grey) p = "grey";
    std::string t;
    switch (transfer) {
    case 1: case 6: case 14: case 15: t = "BT.709 curve"; break;
    case 8: t = "linear"; break;
    case 13: t = "sRGB curve"; break;
    case 16: t = "PQ"; break;
    case 18: t = "HLG"; break;
    default: t = "transfer " + std::to_string(transfer); break;
    }
    return p + ", " + t;
}

// Tells two cases apart: no profile at all gives kNoProfile, while a profile that is too large,
// cannot be opened or has no usable description gives "ICC profile". The picture does carry one
// then, and must not be shown as plain sRGB.
std::string ProfileDescription(const void* icc, std::size_t size)
{
    if (!icc || size == 0) return kNoProfile;
    const std::string unnamed = "ICC profile";
    if (size > kMaxBlock) return unnamed;
    cmsHPROFILE p = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
    if (!p) return unnamed;
    char buf[512] = {};
    const cmsUInt32Number n = cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", buf, sizeof buf);
    cmsCloseProfile(p);
    // The text is copied after the profile is closed, which is fine because buf is ours. strnlen
    // ends it at the terminator, or at the end of buf if there is none.
    const std::string text = n > 0 ? CleanText(std::string_view(buf, strnlen(buf, sizeof buf))) : std::string();
    return text.empty() ? unnamed : text;
}

// ---- EXIF ------------------------------------------------------------------

struct Exif {
    // This struct owns the one reference that exif_data_new returns. Entries found through d
    // belong to it and must not be used after it goes, so the helpers below hand back copies and
    // numbers. Do not copy the struct: each copy would drop the reference again.
    ExifData* d = nullptr;
    ~Exif()
    {
        if (d) exif_data_unref(d);
    }
};

std::string AsciiOf(ExifEntry* e)
{
    // UNDEFINED is accepted beside ASCII because some writers store text under that type. Other
    // types hold binary values and give an empty string.
    if (!e || !e->data || (decode::RawValue(e->format) != EXIF_FORMAT_ASCII && decode::RawValue(e->format) != EXIF_FORMAT_UNDEFINED))
        return {};
    // The data need not end in a zero byte, so the search for one is bounded by the size of the
    // entry, and by 4096 for a huge entry.
    const std::size_t n = std::min<std::size_t>(e->size, 4096);
    const char* s = reinterpret_cast<const char*>(e->data);
    return std::string(s, strnlen(s, n));
}

// Rational number k of the entry, or NaN.
double RationalOf(ExifEntry* e, ExifByteOrder order, unsigned k = 0)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    // The component count and the byte size are separate fields of the entry, so both are checked.
    // Each rational takes 8 bytes: reading k = 2, the seconds of a position, needs at least 24.
    if (!e || !e->data || e->components <= k || e->size < 8 * (std::size_t{k} + 1)) return none;
    const auto format = decode::RawValue(e->format);
    if (format == EXIF_FORMAT_RATIONAL) {
        const ExifRational r = exif_get_rational(e->data + 8 * k, order);
        // A zero denominator is a common way to write "unknown"; it becomes NaN here, not a
        // division by zero.
        return r.denominator ? static_cast<double>(r.numerator) / r.denominator : none;
    }
    if (format == EXIF_FORMAT_SRATIONAL) {
        const ExifSRational r = exif_get_srational(e->data + 8 * k, order);
        return r.denominator ? static_cast<double>(r.numerator) / r.denominator : none;
    }
    return none;
}

long IntegerOf(ExifEntry* e, ExifByteOrder order)
{
    // Zero stands for no value, which suits the ISO speed, the one number read through this
    // function. Of an entry with several numbers the first is taken.
    if (!e || !e->data || e->components < 1) return 0;
    const auto format = decode::RawValue(e->format);
    if (format == EXIF_FORMAT_SHORT && e->size >= 2) return exif_get_short(e->data, order);
    if (format == EXIF_FORMAT_LONG && e->size >= 4) return static_cast<long>(exif_get_long(e->data, order));
    return 0;
}

// Degrees, minutes, seconds to degrees; NaN when they make no sense.
double Degrees(ExifEntry* e, ExifByteOrder order, double limit)
{
    // The scale runs 1, 60, 3600, so 35, 30, 36 give 35 + 0.5 + 0.01 = 35.51. All three parts must
    // be present and not negative: the hemisphere is in a separate entry, and the caller puts the
    // sign on later.
    double v = 0, scale = 1;
    for (unsigned k = 0; k < 3; ++k, scale *= 60) {
        const double part = RationalOf(e, order, k);
        if (!std::isfinite(part) || part < 0) return std::numeric_limits<double>::quiet_NaN();
        v += part / scale;
    }
    return v <= limit ? v : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// Makes text from a file fit for one line of display. Runs of blanks, tabs and line breaks become
// one space, those at either end vanish, other control characters are dropped, and each byte that
// does not start a valid UTF-8 character becomes U+FFFD. The result is valid UTF-8 of at most
// maxBytes bytes.
std::string CleanText(std::string_view raw, std::size_t maxBytes)
{
    std::string out;
    // A blank is only noted here and written by put before the next visible character. That is
    // what joins runs and drops blanks at the end; at the start, out is still empty, so none is
    // written.
    bool space = false;
    const auto put = [&](std::string_view ch) {
        // The limit is tested for the whole character, and again with the space before it, so the
        // text is never cut inside a character and never ends in a space. A refusal ends the loop
        // below, so nothing later is added after a gap.
        if (out.size() + ch.size() > maxBytes) return false;
        if (space && !out.empty()) {
            if (out.size() + 1 + ch.size() > maxBytes) return false;
            out += ' ';
        }
        space = false;
        out += ch;
        return true;
    };
    for (std::size_t i = 0; i < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // The first byte gives the length and the top bits of the code point. 0x80 to 0xC1 and
        // 0xF5 upwards match no branch, so len stays 0 and the byte is invalid; leaving out 0xC0
        // and 0xC1 already rules out overlong forms of two bytes.
        if (c < 0x80) len = 1, cp = c;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        // A character cut off by the end of raw is invalid too; this test also keeps the loop
        // below from reading past the end.
        bool valid = len > 0 && i + len <= raw.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(raw[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            // Each further byte adds six bits: E2 80 A8 gives 0x02, then 0x80, then 0x2028, a line
            // separator that is dropped below.
            cp = cp << 6 | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode.
        if (valid && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                      (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (!valid) {
            if (!put("\xEF\xBF\xBD")) break;
            // One byte is passed over, not len, so a good character right after a broken start
            // byte is still found.
            ++i;
            continue;
        }
        // This covers both ranges of control characters and the Unicode line and paragraph
        // separators, which could break a line of display. Tab and line breaks are in the range as
        // well, but the next test takes them as blanks first.
        const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029;
        if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r') space = true;
        else if (!control && !put(raw.substr(i, len))) break;
        i += len;
    }
    return out;
}

// Fills facts from one EXIF block, with or without the "Exif" header in front. A fact is set only
// when its entry is present and plausible, so earlier values survive a poor block. Damage is not
// an error: whatever libexif could read is used.
void ReadExifFacts(const unsigned char* data, std::size_t size, PictureFacts& facts)
{
    if (!data || size < 8 || size > kMaxBlock) return;
    // libexif reads EXIF only behind JPEG's segment header, and no more than
    // a segment holds.
    std::vector<unsigned char> block;
    // JPEG blocks come with the six header bytes; blocks from PNG and from ReadOffsetExif begin at
    // the TIFF header and get them added here.
    if (size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) block.assign({'E', 'x', 'i', 'f', 0, 0});
    block.insert(block.end(), data, data + std::min<std::size_t>(size, 0xFFFF));
    Exif exif;
    exif.d = exif_data_new();
    if (!exif.d) return;
    // Read as written: no entries made up where the standard wants some.
    exif_data_unset_option(exif.d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.d, block.data(), static_cast<unsigned>(block.size()));
    ExifData* d = exif.d;
    // The byte order is known only after loading. The numbers in the entries are still in the
    // order of the file, so every read below needs it.
    const ExifByteOrder order = exif_data_get_byte_order(d);
    // The camera's make and model are in IFD 0, the exposure data in the EXIF directory. Searching
    // both in turn also finds entries that a writer put in the wrong one of the two.
    const auto get = [&](ExifTag tag) -> ExifEntry* {
        for (int ifd : {EXIF_IFD_0, EXIF_IFD_EXIF})
            if (ExifEntry* e = exif_content_get_entry(d->ifd[ifd], tag)) return e;
        return nullptr;
    };

    // The time the picture was taken is preferred; the time it was digitized stands in when the
    // first is missing, empty or zero.
    std::string taken = DateText(AsciiOf(get(EXIF_TAG_DATE_TIME_ORIGINAL)));
    if (taken.empty()) taken = DateText(AsciiOf(get(EXIF_TAG_DATE_TIME_DIGITIZED)));
    if (!taken.empty()) facts.taken = taken;
    if (std::string s = CleanText(AsciiOf(get(EXIF_TAG_MAKE))); !s.empty()) facts.make = s;
    if (std::string s = CleanText(AsciiOf(get(EXIF_TAG_MODEL))); !s.empty()) facts.model = s;
    if (std::string s = CleanText(AsciiOf(get(EXIF_TAG_LENS_MODEL))); !s.empty()) facts.lens = s;
    // The upper bounds here and below sort out nonsense from damaged entries and keep the numbers
    // short enough for the text made in FactLines.
    if (const double t = RationalOf(get(EXIF_TAG_EXPOSURE_TIME), order); Plausible(t, 1e6)) facts.exposure = t;
    if (const double f = RationalOf(get(EXIF_TAG_FNUMBER), order); Plausible(f, 1000)) facts.aperture = f;
    if (const double f = RationalOf(get(EXIF_TAG_FOCAL_LENGTH), order); Plausible(f, 100000)) facts.focal = f;
    if (const long iso = IntegerOf(get(EXIF_TAG_ISO_SPEED_RATINGS), order); iso > 0 && iso < 10'000'000)
        facts.iso = iso;

    // The GPS directory numbers its tags from 0 like IFD 0: looked up there only.
    ExifContent* gps = d->ifd[EXIF_IFD_GPS];
    // libexif defines the GPS tags as plain numbers outside ExifTag, hence the casts.
    const std::string latRef = AsciiOf(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)));
    const std::string lonRef = AsciiOf(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF)));
    const double lat = Degrees(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE)), order, 90);
    const double lon = Degrees(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE)), order, 180);
    const auto refOk = [](const std::string& r, char a, char b) { return !r.empty() && (r[0] == a || r[0] == b); };
    // A position needs both numbers and both hemisphere letters. Without a letter the sign would
    // be a guess and could put the place on the wrong side of the globe, so nothing is set then.
    if (std::isfinite(lat) && std::isfinite(lon) && refOk(latRef, 'N', 'S') && refOk(lonRef, 'E', 'W')) {
        facts.gps = true;
        facts.latitude = latRef[0] == 'S' ? -lat : lat;
        facts.longitude = lonRef[0] == 'W' ? -lon : lon;
    }
}

// Turns the facts into lines of key, label and value in display order. Missing facts give no line:
// empty text is dropped by add, and numbers are tested before they become text, because "0" would
// not be empty.
std::vector<FactLine> FactLines(const PictureFacts& f)
{
    std::vector<FactLine> lines;
    const auto add = [&](const char* key, const char* label, std::string value) {
        if (!value.empty()) lines.push_back({key, label, std::move(value)});
    };
    add("file", "ファイル名", f.file);
    add("format", "形式", f.format);
    if (f.width > 0 && f.height > 0) add("size", "大きさ", std::to_string(f.width) + "x" + std::to_string(f.height));
    // Zero is a real size, so this test differs from the others: a negative number means that the
    // size is not known.
    if (f.bytes >= 0) add("bytes", "ファイルサイズ", std::to_string(f.bytes));
    if (f.depth > 0) add("depth", "ビット深度", std::to_string(f.depth));
    add("colour", "色空間", f.colour);
    add("taken", "撮影日時", f.taken);
    // With make "Acme", the model "X1" becomes "Acme X1", while "Acme X1" stays as it is. The
    // comparison is case-sensitive and looks at the start of the model alone. Without a model the
    // make stands by itself.
    std::string camera = f.model;
    // Many cameras repeat the maker in the model's name.
    if (!f.make.empty() && camera.compare(0, f.make.size(), f.make) != 0)
        camera = camera.empty() ? f.make : f.make + " " + camera;
    add("camera", "カメラ", camera);
    add("lens", "レンズ", f.lens);
    if (f.exposure > 0) add("exposure", "露出時間", ExposureText(f.exposure));
    if (f.aperture > 0) add("aperture", "絞り", "f/" + Short(f.aperture));
    if (f.iso > 0) add("iso", "ISO感度", std::to_string(f.iso));
    if (f.focal > 0) add("focal", "焦点距離", Short(f.focal) + " mm");
    if (f.gps) add("gps", "位置", Fixed(f.latitude, 6) + ", " + Fixed(f.longitude, 6));
    return lines;
}

namespace {

// ---- formats ---------------------------------------------------------------

void SetProfile(PictureFacts& f, const void* icc, std::size_t size) { f.colour = ProfileDescription(icc, size); }

// Orientations 5 to 8 include a quarter turn, so width and height change places; 2 to 4 mirror or
// turn by half and keep the size.
bool Turned(int orientation) { return orientation >= 5 && orientation <= 8; }

// Stores the size as shown on the screen: 4000 by 3000 with orientation 6 becomes 3000 by 4000. A
// size that is not positive or does not fit an int leaves both fields as they were; the parameters
// are 64 bits wide so that unsigned sizes from the libraries arrive unchanged.
void Upright(PictureFacts& f, std::int64_t w, std::int64_t h, int orientation)
{
    if (w <= 0 || h <= 0 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return;
    f.width = static_cast<int>(Turned(orientation) ? h : w);
    f.height = static_cast<int>(Turned(orientation) ? w : h);
}

// The EXIF of HEIF items and JPEG XL boxes: a 4-byte offset to the TIFF header first.
void ReadOffsetExif(const unsigned char* data, std::size_t size, PictureFacts& f, int* orientation = nullptr)
{
    if (size < 4) return;
    // The offset is big-endian and counts from the byte after itself. Bytes 00 00 00 06 skip a
    // six-byte "Exif" header, so the TIFF data starts at byte 10. Comparing with size - 4 cannot
    // wrap, because smaller blocks have already been turned away.
    const std::uint32_t skip = std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 | std::uint32_t{data[2]} << 8 | data[3];
    if (skip > size - 4) return;
    ReadExifFacts(data + 4 + skip, size - 4 - skip, f);
    if (orientation) *orientation = decode::ExifOrientation(data + 4 + skip, size - 4 - skip);
}

// JPEG: the markers up to the first scan.
constexpr std::size_t kChunk = 64 * 1024;

// Everything libjpeg needs while the header is read, in one place so that its callbacks can share
// it. The device is borrowed. hitEnd records that the data ran out, which lets ReadJpeg tell a
// file cut short from a damaged one.
struct JpegJob {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    jpeg_source_mgr src{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX + 1] = {};
    QIODevice* device = nullptr;
    std::int64_t readTotal = 0;
    bool hitEnd = false;
    unsigned char buffer[kChunk];
};

// libjpeg hands callbacks nothing but the cinfo pointer. As cinfo is a member of the job, stepping
// back by its offset gives the job; this holds only for a cinfo that is inside a JpegJob.
JpegJob* JobOf(j_common_ptr c) { return reinterpret_cast<JpegJob*>(reinterpret_cast<char*>(c) - offsetof(JpegJob, cinfo)); }

void JpegErrorExit(j_common_ptr c)
{
    // libjpeg does not expect this function to return. The jump goes to the latest setjmp, whose
    // function must still be running, so each function that calls the library for reading sets its
    // own. The message is formatted before the jump, into memory that outlives it.
    JpegJob* job = JobOf(c);
    (*c->err->format_message)(c, job->message);
    std::longjmp(job->jump, 1);
}
// Warnings and trace messages are swallowed, since the library would otherwise print them to
// stderr.
void JpegMessage(j_common_ptr, int) {}
void JpegNothing(j_decompress_ptr) {}

boolean JpegFill(j_decompress_ptr c)
{
    // Hands libjpeg the next chunk and always returns TRUE, as the source never suspends. At the
    // end of the data, or once more than kJunkAllowance bytes were read, it supplies an
    // end-of-image marker instead, so that the library stops rather than asking for more.
    JpegJob* job = JobOf(reinterpret_cast<j_common_ptr>(c));
    // Static because the library keeps reading through the pointer after this function returns.
    static const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
    const qint64 n = job->hitEnd || job->readTotal > decode::kJunkAllowance
                         ? 0
                         : job->device->read(reinterpret_cast<char*>(job->buffer), kChunk);
    if (n <= 0) {
        job->hitEnd = true;
        job->src.next_input_byte = kEoi;
        job->src.bytes_in_buffer = 2;
        return TRUE;
    }
    job->readTotal += n;
    job->src.next_input_byte = job->buffer;
    job->src.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void JpegSkip(j_decompress_ptr c, long count)
{
    // A marker to be skipped may be longer than what is held. With 1000 bytes held and 5000 to
    // skip, the first 1000 go, a refill follows, and the other 4000 are stepped over in the new
    // chunk. After the end each refill still brings two bytes, so the loop finishes.
    while (count > static_cast<long>(c->src->bytes_in_buffer)) {
        count -= static_cast<long>(c->src->bytes_in_buffer);
        c->src->bytes_in_buffer = 0;
        (void)(*c->src->fill_input_buffer)(c);
    }
    if (count <= 0) return;
    c->src->next_input_byte += count;
    c->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

bool JpegHeader(JpegJob& job)
{
    // This must come first, since even creating the decompressor can fail and jump. The error
    // manager has to be in place by then; ReadJpeg sets it.
    if (setjmp(job.jump)) return false;
    jpeg_create_decompress(&job.cinfo);
    // The source is attached after creation, because jpeg_create_decompress clears the struct
    // except for the error manager. The buffer count starts at zero, so the first read calls
    // JpegFill.
    job.cinfo.src = &job.src;
    job.src.init_source = JpegNothing;
    job.src.term_source = JpegNothing;
    job.src.fill_input_buffer = JpegFill;
    job.src.skip_input_data = JpegSkip;
    job.src.resync_to_restart = jpeg_resync_to_restart;
    // libjpeg throws away APPn markers unless told before the header is read. APP1 carries the
    // EXIF and APP2 the pieces of the colour profile; 0xFFFF keeps them at full length.
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 2, 0xFFFF);
    return jpeg_read_header(&job.cinfo, TRUE) == JPEG_HEADER_OK;
}

// The profile of the APP2 markers read; false when there is none or it is damaged.
bool JpegProfile(JpegJob& job, JOCTET** icc, unsigned* size)
{
    // JpegHeader has returned, so its jump target is no longer valid and a new one is needed. The
    // profile is allocated by the library with malloc and passes to the caller, who frees it.
    if (setjmp(job.jump)) return false;
    return jpeg_read_icc_profile(&job.cinfo, icc, size) && *icc;
}

void ReadJpeg(const Input& in, PictureFacts& f)
{
    // The job holds a 64 KiB buffer, so it is put on the heap. Destroy is declared after it and so
    // runs first, while the struct it cleans up still exists.
    auto job = std::make_unique<JpegJob>();
    job->device = in.device;
    job->cinfo.err = jpeg_std_error(&job->err);
    job->err.error_exit = JpegErrorExit;
    job->err.emit_message = JpegMessage;
    // Set up before the header is read so that the failures below also release the library's
    // memory. On a struct that is still zeroed, jpeg_destroy_decompress does nothing harmful.
    struct Destroy {
        jpeg_decompress_struct* c;
        ~Destroy() { jpeg_destroy_decompress(c); }
    } destroy{&job->cinfo};
    if (!JpegHeader(*job)) {
        if (job->hitEnd) FailCutShort(in);
        FailUnreadable(in, job->message);
    }
    j_decompress_ptr c = &job->cinfo;
    int orientation = 1;
    // XMP uses APP1 too, so the marker number is not enough and the six header bytes are compared.
    // The first EXIF block wins.
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            orientation = decode::ExifOrientation(m->data, m->data_length);
            ReadExifFacts(m->data, m->data_length, f);
            break;
        }
    // libjpeg reports the size as stored, without regard to EXIF, so the orientation has to be
    // found before this call.
    Upright(f, c->image_width, c->image_height, orientation);
    f.depth = c->data_precision;
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    if (JpegProfile(*job, &icc, &iccSize)) SetProfile(f, icc, iccSize);
    // Needed when JpegProfile fails as well as when it succeeds; a null pointer is fine for free.
    std::free(icc);
}

// PNG: the chunks before the first picture data.
struct PngJob {
    QIODevice* device = nullptr;
    bool hitEnd = false;
    std::string message;
};

void PngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // libpng wants exactly the bytes it asked for, so a short read counts as the end of the file.
    // The flag is set before png_error, which does not return.
    if (job->device->read(reinterpret_cast<char*>(data), static_cast<qint64>(length)) != static_cast<qint64>(length)) {
        job->hitEnd = true;
        png_error(png, "cut short");
    }
}
void PngError(png_structp png, png_const_charp text)
{
    // The text is copied into the job, which belongs to ReadPng and so survives the jump back into
    // PngHeader.
    static_cast<PngJob*>(png_get_error_ptr(png))->message = text ? text : "";
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

struct PngFacts {
    png_uint_32 w = 0, h = 0;
    int depth = 0;
    std::vector<unsigned char> icc, exif;
};

// Kept apart from ReadPng so that a jump leaves no C++ object half built: this function has plain
// locals only, and the vectors it fills belong to the caller.
bool PngHeader(png_structp png, png_infop info, PngFacts& out)
{
    if (setjmp(png_jmpbuf(png))) return false;
    // Reading stops before the picture data, so a profile or EXIF chunk that comes after it is not
    // seen.
    png_read_info(png, info);
    int colourType = 0;
    png_get_IHDR(png, info, &out.w, &out.h, &out.depth, &colourType, nullptr, nullptr, nullptr);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    // The profile and the EXIF bytes belong to the info struct, which goes when ReadPng ends, so
    // both are copied.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0)
        out.icc.assign(profile, profile + length);
    png_bytep exif = nullptr;
    png_uint_32 n = 0;
    if (png_get_eXIf_1(png, info, &n, &exif) && exif && n > 0) out.exif.assign(exif, exif + n);
    return true;
}

void ReadPng(const Input& in, PictureFacts& f)
{
    PngJob job{in.device, false, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Holds the addresses of the two pointers, because libpng takes them so and sets them to null.
    // It stands before the test of info, so the read struct is released even when the info struct
    // could not be made.
    struct Destroy {
        png_structp* p;
        png_infop* i;
        ~Destroy()
        {
            if (*p) png_destroy_read_struct(p, i, nullptr);
        }
    } destroy{&png, &info};
    if (!info) decode::FailOutOfMemory(0, 0);
    png_set_read_fn(png, &job, PngRead);
    // Limits the memory a single chunk may ask for, and must be set before reading begins.
    png_set_chunk_malloc_max(png, kMaxBlock);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF); // the size is reported, not used
    PngFacts out;
    if (!PngHeader(png, info, out)) {
        if (job.hitEnd) FailCutShort(in);
        FailUnreadable(in, job.message);
    }
    Upright(f, out.w, out.h, 1); // the window does not turn PNG pictures
    f.depth = out.depth;
    if (!out.icc.empty()) SetProfile(f, out.icc.data(), out.icc.size());
    // A PNG chunk holds the bare TIFF data; ReadExifFacts puts the expected header in front.
    if (!out.exif.empty()) ReadExifFacts(out.exif.data(), out.exif.size(), f);
}

// TIFF: the first directory and its EXIF and GPS directories.
struct TiffHandle {
    QIODevice* device;
    std::string message;
};
tmsize_t TiffRead(thandle_t h, void* data, tmsize_t n)
{
    return static_cast<tmsize_t>(static_cast<TiffHandle*>(h)->device->read(static_cast<char*>(data), n));
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    QIODevice* d = static_cast<TiffHandle*>(h)->device;
    // The offset type is unsigned, so a step back arrives as a huge number and becomes negative
    // again through this cast. A step of -8 from the end of a 1000-byte file thus leads to 992. A
    // target before the start is refused.
    qint64 to = static_cast<qint64>(off);
    if (whence == SEEK_CUR) to += d->pos();
    else if (whence == SEEK_END) to += d->size();
    if (to < 0 || !d->seek(to)) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(to);
}
// The device belongs to the caller, so closing the TIFF leaves it open.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<toff_t>(static_cast<TiffHandle*>(h)->device->size()); }
// Zero means that the file cannot be mapped, and libtiff then goes through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}
int TiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap)
{
    // Long messages are cut to the buffer. Returning 1 tells libtiff that the error is dealt with,
    // so no other handler is called. Each error replaces the one before it, so the last one ends
    // up in the failure text.
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    static_cast<TiffHandle*>(user)->message = buf;
    return 1;
}
int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::string TiffText(TIFF* tif, ttag_t tag)
{
    const TIFFField* fi = TIFFFieldWithTag(tif, tag);
    // TIFFGetField takes untyped arguments and writes whatever the tag's definition says. A tag
    // that is not text, or that also returns a count, would write something other than one char
    // pointer, so the definition is checked first.
    if (!fi || TIFFFieldDataType(fi) != TIFF_ASCII || TIFFFieldPassCount(fi)) return {};
    char* s = nullptr;
    if (!TIFFGetField(tif, tag, &s) || !s) return {};
    // The string belongs to the TIFF handle and is lost when another directory is read, so it is
    // copied.
    return std::string(s, strnlen(s, 4096));
}

// A number the library holds as float or double (it reads rationals as
// either, tag by tag): the first `count` values.
bool TiffNumbers(TIFF* tif, ttag_t tag, double* out, int count)
{
    const TIFFField* fi = TIFFFieldWithTag(tif, tag);
    if (!fi || TIFFFieldPassCount(fi)) return false;
    // The size tells how the library stores the value: 4 bytes for float, 8 for double. Passing
    // the wrong type to TIFFGetField would garble the number or write past the variable.
    const int size = TIFFFieldSetGetSize(fi);
    if (size != 4 && size != 8) return false;
    if (count == 1) {
        if (size == 4) {
            float v = 0;
            if (!TIFFGetField(tif, tag, &v)) return false;
            out[0] = v;
        } else {
            double v = 0;
            if (!TIFFGetField(tif, tag, &v)) return false;
            out[0] = v;
        }
        return true;
    }
    // For several values the library returns a pointer to its own array instead of filling a
    // variable. The defined count must match exactly, so that the loop stays inside that array; a
    // position has 3 values.
    if (TIFFFieldReadCount(fi) != count) return false;
    void* p = nullptr;
    if (!TIFFGetField(tif, tag, &p) || !p) return false;
    for (int k = 0; k < count; ++k)
        out[k] = size == 4 ? static_cast<const float*>(p)[k] : static_cast<const double*>(p)[k];
    return true;
}

void ReadTiff(const Input& in, PictureFacts& f)
{
    // The initialiser of a static runs once, even with several threads. It turns off the
    // process-wide handlers, which would print to stderr; messages for this file reach TiffError
    // through the options below.
    static const bool quiet = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    TiffHandle handle{in.device, {}};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) decode::FailOutOfMemory(0, 0);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffError, &handle);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffWarning, &handle);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxBlock));
    // "r" opens for reading and "m" turns memory mapping off. Opening already reads the first
    // directory, so the allocation limit and the handlers have to be in the options before this
    // call.
    TIFF* tif = TIFFClientOpenExt("", "rm", &handle, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                  TiffUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) FailUnreadable(in, handle.message);
    struct Close {
        TIFF* t;
        ~Close() { TIFFClose(t); }
    } close{tif};
    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        FailUnreadable(in, handle.message);
    // These are the values of a file without the tags: upright and one bit per sample.
    std::uint16_t orientation = ORIENTATION_TOPLEFT, bits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    Upright(f, w, h, orientation);
    f.depth = bits;
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0) SetProfile(f, icc, iccSize);
    if (std::string s = CleanText(TiffText(tif, TIFFTAG_MAKE)); !s.empty()) f.make = s;
    if (std::string s = CleanText(TiffText(tif, TIFFTAG_MODEL)); !s.empty()) f.model = s;
    // Both offsets are fetched while the first directory is current. Reading the EXIF directory
    // replaces it, and tags such as the size, the profile or GPSIFD could not be asked for
    // afterwards; the order of these blocks matters.
    toff_t exifAt = 0, gpsAt = 0;
    const bool hasExif = TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifAt) && exifAt > 0;
    const bool hasGps = TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsAt) && gpsAt > 0;
    if (hasExif && TIFFReadEXIFDirectory(tif, exifAt)) {
        f.taken = DateText(TiffText(tif, EXIFTAG_DATETIMEORIGINAL));
        if (f.taken.empty()) f.taken = DateText(TiffText(tif, EXIFTAG_DATETIMEDIGITIZED));
        if (std::string s = CleanText(TiffText(tif, EXIFTAG_LENSMODEL)); !s.empty()) f.lens = s;
        double v = 0;
        if (TiffNumbers(tif, EXIFTAG_EXPOSURETIME, &v, 1) && Plausible(v, 1e6)) f.exposure = v;
        if (TiffNumbers(tif, EXIFTAG_FNUMBER, &v, 1) && Plausible(v, 1000)) f.aperture = v;
        if (TiffNumbers(tif, EXIFTAG_FOCALLENGTH, &v, 1) && Plausible(v, 100000)) f.focal = v;
        const TIFFField* fi = TIFFFieldWithTag(tif, EXIFTAG_ISOSPEEDRATINGS);
        std::uint16_t count = 0;
        std::uint16_t* iso = nullptr;
        // This tag returns a 16-bit count and a pointer to 16-bit values, unlike the tags above.
        // The definition is checked for just that shape before the call, as the arguments are
        // untyped; then the first value is taken.
        if (fi && TIFFFieldPassCount(fi) && TIFFFieldSetGetSize(fi) == 2 && TIFFFieldSetGetCountSize(fi) == 2 &&
            TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &count, &iso) && count > 0 && iso && iso[0] > 0)
            f.iso = iso[0];
    }
    if (hasGps && TIFFReadGPSDirectory(tif, gpsAt)) {
        double lat[3], lon[3];
        const std::string latRef = TiffText(tif, GPSTAG_LATITUDEREF), lonRef = TiffText(tif, GPSTAG_LONGITUDEREF);
        if (TiffNumbers(tif, GPSTAG_LATITUDE, lat, 3) && TiffNumbers(tif, GPSTAG_LONGITUDE, lon, 3) &&
            !latRef.empty() && !lonRef.empty() && (latRef[0] == 'N' || latRef[0] == 'S') &&
            (lonRef[0] == 'E' || lonRef[0] == 'W')) {
            // The same sum as in Degrees: 139, 45, 0 give 139.75.
            const double a = lat[0] + lat[1] / 60 + lat[2] / 3600, b = lon[0] + lon[1] / 60 + lon[2] / 3600;
            if (std::isfinite(a) && std::isfinite(b) && a >= 0 && a <= 90 && b >= 0 && b <= 180 &&
                std::min({lat[0], lat[1], lat[2], lon[0], lon[1], lon[2]}) >= 0) {
                f.gps = true;
                f.latitude = latRef[0] == 'S' ? -a : a;
                f.longitude = lonRef[0] == 'W' ? -b : b;
            }
        }
    }
}

// GIF: the logical screen.
int GifRead(GifFileType* gif, GifByteType* data, int n)
{
    const qint64 got = static_cast<QIODevice*>(gif->UserData)->read(reinterpret_cast<char*>(data), n);
    // giflib takes the number of bytes read, so a device error, reported as -1, becomes 0 and
    // looks like the end of the data.
    return got < 0 ? 0 : static_cast<int>(got);
}

void ReadGif(const Input& in, PictureFacts& f)
{
    int error = 0;
    // The device travels as the user data that GifRead takes back. Opening reads the logical
    // screen, which is all that is needed; no frame is decoded.
    GifFileType* gif = DGifOpen(in.device, GifRead, &error);
    if (!gif) {
        const char* text = GifErrorString(error);
        FailUnreadable(in, std::string("GIF: ") + (text ? text : ""));
    }
    Upright(f, gif->SWidth, gif->SHeight, 1);
    // Colours in a GIF palette have 8 bits per channel.
    f.depth = 8;
    DGifCloseFile(gif, &error);
}

void ReadBmp(const Input& in, PictureFacts& f)
{
    QImageReader reader(in.device, "bmp");
    const QSize size = reader.size();
    // An invalid size means that the header could not be read; no pixels are decoded for this
    // question.
    if (!size.isValid()) FailUnreadable(in, reader.errorString().toStdString());
    Upright(f, size.width(), size.height(), 1);
    f.depth = reader.imageFormat() == QImage::Format_Mono ? 1 : 8;
}

// WebP: read whole (its EXIF usually comes last), up to a bound.
void ReadWebp(const Input& in, PictureFacts& f)
{
    if (in.device->size() > kMaxScan) FailUnreadable(in, "WebP: file too large");
    const QByteArray data = in.device->readAll();
    // The demuxer does not copy: it and its chunks point into data, which must stay alive and
    // unchanged until WebPDemuxDelete.
    WebPData bytes{reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size())};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // The partial form accepts a file whose end is missing. Once the header is parsed, the size
    // and the chunks present can still be reported.
    WebPDemuxer* demux = WebPDemuxPartial(&bytes, &state);
    if (!demux || state < WEBP_DEMUX_PARSED_HEADER) {
        WebPDemuxDelete(demux);
        // A header still being parsed after all the bytes were given means a file cut short,
        // provided it begins as a RIFF file does. The demuxer is deleted before this because the
        // Fail calls leave the function.
        if (state == WEBP_DEMUX_PARSING_HEADER && data.startsWith("RIFF")) FailCutShort(in);
        FailUnreadable(in, "WebP: not a WebP file");
    }
    const std::uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    int orientation = 1;
    WebPChunkIterator chunk;
    // The flag only announces the chunk, so the lookup must succeed as well. Number 1 is the first
    // chunk of that name. The iterator is released only after a successful lookup.
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        if (chunk.chunk.size <= kMaxBlock) {
            orientation = decode::ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
            ReadExifFacts(chunk.chunk.bytes, chunk.chunk.size, f);
        }
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        SetProfile(f, chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    // Placed after the EXIF, since the canvas size is the stored one and the orientation decides
    // whether to swap it.
    Upright(f, WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT), orientation);
    f.depth = 8;
    WebPDemuxDelete(demux);
}

// HEIF and AVIF: the primary picture's item, read as the library asks.
struct HeifReader {
    QIODevice* device;
    std::int64_t size;
};
std::int64_t HeifPosition(void* u) { return static_cast<HeifReader*>(u)->device->pos(); }
int HeifRead(void* data, size_t size, void* u)
{
    QIODevice* d = static_cast<HeifReader*>(u)->device;
    // libheif expects 0 for success and the whole block at once, so a short read is a failure.
    return d->read(static_cast<char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size) ? 0 : -1;
}
int HeifSeek(std::int64_t at, void* u) { return static_cast<HeifReader*>(u)->device->seek(at) ? 0 : -1; }
heif_reader_grow_status HeifGrow(std::int64_t target, void* u)
{
    // The file does not grow while it is read, so the answer is immediate: either the target lies
    // within the size taken at the start, or it never will.
    return target <= static_cast<HeifReader*>(u)->size ? heif_reader_grow_status_size_reached
                                                       : heif_reader_grow_status_size_beyond_eof;
}

void ReadHeif(const Input& in, PictureFacts& f, bool avifWanted)
{
    unsigned char head[64];
    const qint64 got = in.device->read(reinterpret_cast<char*>(head), sizeof head);
    // Twelve bytes are the least that hold the box size, the "ftyp" mark and the main brand.
    if (got < 12 || heif_check_filetype(head, static_cast<int>(got)) == heif_filetype_no)
        FailUnreadable(in, "HEIF: not a HEIF or AVIF file");
    const bool avif = heif_has_compatible_brand(head, static_cast<int>(got), "avif") == 1 ||
                      heif_has_compatible_brand(head, static_cast<int>(got), "avis") == 1;
    // HEIC and AVIF share the container, so the brands decide. The content must match the type
    // asked for, in both directions.
    if (avifWanted && !avif) FailUnreadable(in, "HEIF: HEVC pictures, not a .avif file");
    if (!avifWanted && avif) FailUnreadable(in, "HEIF: AV1 pictures, not a .heic file");
    // The brand check moved the device, and libheif reads from the start.
    if (!in.device->seek(0)) FailUnreadable(in, "HEIF: cannot read the file again");

    HeifReader reader{in.device, in.device->size()};
    static const heif_reader kReader{1, HeifPosition, HeifRead, HeifSeek, HeifGrow};
    // Holds the library's objects so that each way out releases them, including a failure in
    // check. The image handle goes before the context it came from.
    struct Context {
        heif_context* ctx = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_color_profile_nclx* nclx = nullptr;
        ~Context()
        {
            heif_nclx_color_profile_free(nclx);
            if (handle) heif_image_handle_release(handle);
            if (ctx) heif_context_free(ctx);
        }
    } c;
    if (!c.ctx) decode::FailOutOfMemory(0, 0);
    const auto check = [&](const heif_error& e) {
        if (e.code == heif_error_Ok) return;
        if (e.subcode == heif_suberror_End_of_data) FailCutShort(in);
        FailUnreadable(in, std::string("HEIF: ") + (e.message ? e.message : ""));
    };
    // Set before reading, so that the limit already applies while the file is parsed.
    heif_context_set_maximum_image_size_limit(c.ctx, MaxPictureSide);
    check(heif_context_read_from_reader(c.ctx, &kReader, &reader, nullptr));
    check(heif_context_get_primary_image_handle(c.ctx, &c.handle));
    // libheif reports the size with the file's own rotation applied, so orientation 1 is passed
    // and the EXIF orientation is left alone; using it would turn the picture twice.
    Upright(f, heif_image_handle_get_width(c.handle), heif_image_handle_get_height(c.handle), 1);
    // The library gives -1 when the depth is unknown; it becomes 0, for which FactLines writes no
    // line.
    f.depth = std::max(0, heif_image_handle_get_luma_bits_per_pixel(c.handle));
    const auto profile = static_cast<std::uint32_t>(heif_image_handle_get_color_profile_type(c.handle));
    if (profile == static_cast<std::uint32_t>(heif_color_profile_type_prof) ||
        profile == static_cast<std::uint32_t>(heif_color_profile_type_rICC)) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(c.handle);
        if (size > 0 && size <= kMaxBlock) {
            std::vector<unsigned char> icc(size);
            // A profile that cannot be fetched is no reason to fail: the colour set by ReadFacts
            // stays.
            if (heif_image_handle_get_raw_color_profile(c.handle, icc.data()).code == heif_error_Ok)
                SetProfile(f, icc.data(), icc.size());
        }
    } else if (profile == static_cast<std::uint32_t>(heif_color_profile_type_nclx) &&
               heif_image_handle_get_nclx_color_profile(c.handle, &c.nclx).code == heif_error_Ok && c.nclx) {
        f.colour = CodedName(static_cast<int>(decode::RawValue(c.nclx->color_primaries)),
                             static_cast<int>(decode::RawValue(c.nclx->transfer_characteristics)), false);
    }
    heif_item_id id = 0;
    // At most one ID is asked for, so the first EXIF block is used.
    if (heif_image_handle_get_list_of_metadata_block_IDs(c.handle, "Exif", &id, 1) == 1) {
        const std::size_t size = heif_image_handle_get_metadata_size(c.handle, id);
        if (size > 0 && size <= kMaxBlock) {
            std::vector<unsigned char> exif(size);
            if (heif_image_handle_get_metadata(c.handle, id, exif.data()).code == heif_error_Ok)
                ReadOffsetExif(exif.data(), exif.size(), f);
        }
    }
}

// JPEG XL: its header and colour, and the boxes of a container up to the end.
void ReadJxl(const Input& in, PictureFacts& f)
{
    struct Decoder {
        JxlDecoder* d = JxlDecoderCreate(nullptr);
        ~Decoder()
        {
            if (d) JxlDecoderDestroy(d);
        }
    } dec;
    JxlDecoder* d = dec.d;
    if (!d) decode::FailOutOfMemory(0, 0);
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS)
        FailUnreadable(in, "JPEG XL: decoder set-up failed");
    std::vector<unsigned char> buffer(kChunk);
    // held counts the valid bytes at the front of buffer, and readTotal those read from the device
    // so far.
    std::size_t held = 0;
    std::int64_t readTotal = 0;
    bool container = false, signatureChecked = false, info = false, colour = false;
    JxlBasicInfo basic{};
    std::vector<unsigned char> exif;
    bool inExif = false;
    int orientation = 1;
    // Finishes an EXIF box being collected. The decoder returns how many bytes of the buffer it
    // left unused: a buffer sized by the raw box, 1008 bytes with its 8-byte header, ends with 8
    // unused and shrinks to 1000. It does nothing when no box is open, so it may be called at each
    // new box and at the end.
    const auto endExif = [&] {
        if (!inExif) return;
        const std::size_t left = JxlDecoderReleaseBoxBuffer(d);
        exif.resize(exif.size() - std::min(left, exif.size()));
        ReadOffsetExif(exif.data(), exif.size(), f);
        inExif = false;
    };
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT: {
            // The decoder may leave bytes unread at the end of the input. With 65536 held and 100
            // left, those 100 move to the front and the next read fills in behind them. The input
            // must be released before the buffer is moved or resized, because the decoder points
            // into it.
            const std::size_t left = JxlDecoderReleaseInput(d);
            std::memmove(buffer.data(), buffer.data() + (held - left), left);
            held = left;
            // When nothing was consumed from a full buffer there is no room left. Without doubling
            // it, the read would ask for 0 bytes and the result would be taken for the end of the
            // file.
            if (held == buffer.size()) buffer.resize(buffer.size() * 2);
            const qint64 n = readTotal > kMaxScan ? 0
                                                  : in.device->read(reinterpret_cast<char*>(buffer.data()) + held,
                                                                    static_cast<qint64>(buffer.size() - held));
            if (n <= 0) {
                // What the header said is what there is; the end is not needed.
                if (info && colour) return;
                FailCutShort(in);
            }
            held += static_cast<std::size_t>(n);
            readTotal += n;
            // Repeated with more data until the signature can be decided. The answer also tells a
            // container from a bare codestream, which decides below whether to go on after the
            // colour.
            if (!signatureChecked) {
                const JxlSignature sig = JxlSignatureCheck(buffer.data(), held);
                if (sig == JXL_SIG_INVALID) FailUnreadable(in, "JPEG XL: not a JPEG XL file");
                signatureChecked = sig != JXL_SIG_NOT_ENOUGH_BYTES;
                container = sig == JXL_SIG_CONTAINER;
            }
            JxlDecoderSetInput(d, buffer.data(), held);
            break;
        }
        case JXL_DEC_BASIC_INFO:
            if (JxlDecoderGetBasicInfo(d, &basic) != JXL_DEC_SUCCESS) FailUnreadable(in, "JPEG XL: bad header");
            info = true;
            f.depth = static_cast<int>(basic.bits_per_sample);
            // The size in the header is the one before turning. Only the swap of sides matters
            // here, so 5 stands for each of the four orientations from transpose upwards.
            orientation = basic.orientation >= JXL_ORIENT_TRANSPOSE ? 5 : 1;
            Upright(f, basic.xsize, basic.ysize, orientation);
            break;
        case JXL_DEC_COLOR_ENCODING: {
            colour = true;
            JxlColorEncoding enc{};
            std::size_t size = 0;
            // The coded form is preferred, as it gives an exact name. Other colour spaces fall
            // back to the ICC profile, and if that fails too, the text set by ReadFacts stays.
            if (JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &enc) ==
                    JXL_DEC_SUCCESS &&
                (enc.color_space == JXL_COLOR_SPACE_RGB || enc.color_space == JXL_COLOR_SPACE_GRAY)) {
                f.colour = CodedName(static_cast<int>(decode::RawValue(enc.primaries)),
                                     static_cast<int>(decode::RawValue(enc.transfer_function)),
                                     enc.color_space == JXL_COLOR_SPACE_GRAY);
            } else if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) ==
                           JXL_DEC_SUCCESS &&
                       size > 0 && size <= kMaxBlock) {
                std::vector<unsigned char> icc(size);
                if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, icc.data(), size) ==
                    JXL_DEC_SUCCESS)
                    SetProfile(f, icc.data(), icc.size());
            }
            // A bare codestream has no boxes: nothing more to learn.
            if (!container) return;
            break;
        }
        case JXL_DEC_BOX: {
            // A new box means that the previous one is complete, so its EXIF is read before the
            // type of this one is looked at.
            endExif();
            JxlBoxType type{};
            std::uint64_t size = 0;
            // JXL_TRUE asks for the type inside a compressed box, so packed EXIF is recognised
            // too. The test for an empty vector keeps the first EXIF box and passes over later
            // ones.
            if (JxlDecoderGetBoxType(d, type, JXL_TRUE) == JXL_DEC_SUCCESS && std::memcmp(type, "Exif", 4) == 0 &&
                exif.empty()) {
                // A raw size of 0 means that the box runs to the end of the file, so the upper
                // limit is used as the buffer size.
                if (JxlDecoderGetBoxSizeRaw(d, &size) != JXL_DEC_SUCCESS || size == 0) size = kMaxBlock;
                exif.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxBlock)));
                if (JxlDecoderSetBoxBuffer(d, exif.data(), exif.size()) == JXL_DEC_SUCCESS) inExif = true;
                else exif.clear();
            }
            break;
        }
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            // Larger than any EXIF worth reading: left out.
            JxlDecoderReleaseBoxBuffer(d);
            inExif = false;
            // The single byte keeps exif from being empty, so that no later EXIF box is started.
            exif.assign(1, 0);
            break;
        case JXL_DEC_SUCCESS:
            endExif();
            if (!info) FailUnreadable(in, "JPEG XL: no picture in the file");
            return;
        case JXL_DEC_ERROR:
            // With the header and the colour known, damage further on does not take away the facts
            // already found.
            if (info && colour) return;
            FailUnreadable(in, "JPEG XL: the data cannot be decoded");
        default: break;
        }
    }
}

// This is also the test for a type that can be read: null means none, and both callers refuse the
// file then. A new format needs its name here and its reader in ReadFacts, where a type without a
// case goes to ReadBmp.
const char* FormatName(int type)
{
    switch (type) {
    case PicBmp: return "BMP";
    case PicJpg: return "JPEG";
    case PicTif: return "TIFF";
    case PicGif: return "GIF";
    case PicPng: return "PNG";
    case PicWebp: return "WebP";
    case PicAvif: return "AVIF";
    case PicHeic: return "HEIC";
    case PicJxl: return "JPEG XL";
    default: return nullptr;
    }
}

PictureFacts ReadFacts(QIODevice* device, const QString& source, int type)
{
    const char* name = FormatName(type);
    if (!name) throw PictureError(OpenRefusedMessage(source).toStdString());
    const Input in{device, source, nullptr};
    // A sequential device reports no useful size, so emptiness is judged only for the others.
    if (!device->isSequential() && device->size() == 0) FailUnreadable(in, "ファイルが空です。");
    PictureFacts f;
    // Set before the reader runs, so a reader has to touch the colour only when it finds a
    // profile.
    f.format = name;
    f.colour = kNoProfile;
    switch (type) {
    case PicJpg: ReadJpeg(in, f); break;
    case PicPng: ReadPng(in, f); break;
    case PicTif: ReadTiff(in, f); break;
    case PicGif: ReadGif(in, f); break;
    case PicWebp: ReadWebp(in, f); break;
    case PicAvif: ReadHeif(in, f, true); break;
    case PicHeic: ReadHeif(in, f, false); break;
    case PicJxl: ReadJxl(in, f); break;
    default: ReadBmp(in, f); break;
    }
    return f;
}

} // namespace

PictureFacts ReadPictureFacts(const QByteArray& nativePath, int type)
{
    // The type is checked before the file is opened, so a refused type never touches the disk.
    if (!FormatName(type))
        throw PictureError(
            OpenRefusedMessage(QDir::toNativeSeparators(QFile::decodeName(nativePath))).toStdString());
    QFile file;
    const QString source = decode::OpenPictureFileForReading(nativePath, file);
    PictureFacts f = ReadFacts(&file, source, type);
    // Without a slash the index is -1 and mid(0) takes the whole name; for "/a/b.jpg" it is 2,
    // giving "b.jpg". File names are plain bytes on this platform, so CleanText also replaces
    // those that are not UTF-8.
    const qsizetype slash = nativePath.lastIndexOf('/');
    const QByteArray base = nativePath.mid(slash + 1);
    f.file = CleanText(std::string_view(base.constData(), static_cast<std::size_t>(base.size())), 1024);
    f.bytes = file.size();
    return f;
}

// The same reading for bytes already in memory. There is no path here, so the file name and the
// file size are not filled in.
PictureFacts ReadPictureFactsData(const QByteArray& data, int type)
{
    // QBuffer wants a pointer to a QByteArray it could change, so it gets a local one. Being
    // declared first, it outlives the buffer.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadFacts(&buffer, QString(), type);
}
