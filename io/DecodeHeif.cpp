// HEIF (HEVC) and AVIF (AV1) through libheif: the primary picture, with the
// file's own rotation, mirroring and crop applied by the library. The file is
// read through our device as the library asks for it, never whole.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "DecodeInternal.h"

namespace decode {
namespace {

struct Reader {
    QIODevice* device = nullptr;
    std::int64_t size = 0;
    Progress* progress = nullptr;
    std::int64_t done = 0;
    bool hitEnd = false;
    bool cancelled = false;
};

Reader* Of(void* user) { return static_cast<Reader*>(user); }

std::int64_t Position(void* user) { return Of(user)->device->pos(); }

int Read(void* data, size_t size, void* user)
{
    Reader* r = Of(user);
    if (r->cancelled) return -1; // ends the decode at its next read
    const qint64 n = r->device->read(static_cast<char*>(data), static_cast<qint64>(size));
    if (n != static_cast<qint64>(size)) {
        r->hitEnd = true;
        return -1;
    }
    r->done += n;
    if (!StepOk(r->progress, r->done, r->size)) r->cancelled = true;
    return 0;
}

int Seek(std::int64_t position, void* user) { return Of(user)->device->seek(position) ? 0 : -1; }

heif_reader_grow_status WaitForSize(std::int64_t target, void* user)
{
    return target <= Of(user)->size ? heif_reader_grow_status_size_reached : heif_reader_grow_status_size_beyond_eof;
}

void OnProgress(heif_progress_step, int, void* user)
{
    Reader* r = Of(user);
    if (!StepOk(r->progress, r->done, r->size)) r->cancelled = true;
}
void StartProgress(heif_progress_step, int, void*) {}
void EndProgress(heif_progress_step, void*) {}

struct Context {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_decoding_options* options = heif_decoding_options_alloc();
    heif_color_profile_nclx* nclx = nullptr;
    ~Context()
    {
        heif_nclx_color_profile_free(nclx);
        heif_decoding_options_free(options);
        if (image) heif_image_release(image);
        if (handle) heif_image_handle_release(handle);
        if (ctx) heif_context_free(ctx);
    }
};

bool IsAvif(const unsigned char* head, int size)
{
    return heif_has_compatible_brand(head, size, "avif") == 1 || heif_has_compatible_brand(head, size, "avis") == 1;
}

// The numbers of an nclx description; libheif gives the primaries' xy itself.
// The codes are the file's 16-bit numbers in enum fields: read as numbers.
CodedColour FromNclx(const heif_color_profile_nclx& n)
{
    CodedColour c;
    if (!c.SetPrimaries(static_cast<int>(RawValue(n.color_primaries)))) {
        const float xy[8] = {n.color_primary_red_x,   n.color_primary_red_y,   n.color_primary_green_x,
                             n.color_primary_green_y, n.color_primary_blue_x,  n.color_primary_blue_y,
                             n.color_primary_white_x, n.color_primary_white_y};
        std::copy(xy, xy + 8, c.xy);
    }
    c.transfer = static_cast<int>(RawValue(n.transfer_characteristics));
    return c;
}

} // namespace

Bitmap24 DecodeHeif(const Input& in, HeifKind kind)
{
    // The brands tell AVIF from HEIC before the library reads anything else.
    unsigned char head[64];
    const qint64 got = in.device->read(reinterpret_cast<char*>(head), sizeof head);
    if (got < 12 || heif_check_filetype(head, static_cast<int>(got)) == heif_filetype_no)
        FailUnreadable(in, got < 12 && got >= 4 && std::memcmp(head + 4, "ftyp", std::min<qint64>(4, got - 4)) == 0
                               ? "HEIF: cut short"
                               : "HEIF: not a HEIF or AVIF file");
    const bool avif = IsAvif(head, static_cast<int>(got));
    if (kind == HeifKind::Avif && !avif) FailUnreadable(in, "HEIF: HEVC pictures, not a .avif file");
    if (kind == HeifKind::Heic && avif) FailUnreadable(in, "HEIF: AV1 pictures, not a .heic file");
    if (!in.device->seek(0)) FailUnreadable(in, "HEIF: cannot read the file again");

    Reader reader{in.device, in.device->size(), in.progress};
    static const heif_reader kReader{1, Position, Read, Seek, WaitForSize};
    Context c;
    if (!c.ctx || !c.options) FailOutOfMemory(0, 0);
    auto check = [&](const heif_error& e) {
        if (e.code == heif_error_Ok) return;
        if (reader.cancelled) throw PictureCancelled();
        if (reader.hitEnd || e.subcode == heif_suberror_End_of_data) FailCutShort(in);
        if (e.subcode == heif_suberror_Security_limit_exceeded)
            FailUnreadable(in, "HEIF: a canvas too large for the picture's size");
        if (e.code == heif_error_Memory_allocation_error) FailOutOfMemory(0, 0);
        FailUnreadable(in, std::string("HEIF: ") + (e.message ? e.message : ""));
    };
    // The library's own limit is a side; ours is checked below from the header.
    heif_context_set_maximum_image_size_limit(c.ctx, MaxPictureSide);
    check(heif_context_read_from_reader(c.ctx, &kReader, &reader, nullptr));
    check(heif_context_get_primary_image_handle(c.ctx, &c.handle));
    const int ispeW = heif_image_handle_get_ispe_width(c.handle), ispeH = heif_image_handle_get_ispe_height(c.handle);
    CheckSize(ispeW, ispeH, in.source);
    CheckSize(heif_image_handle_get_width(c.handle), heif_image_handle_get_height(c.handle), in.source);
    // A grid or overlay declares its canvas again in its own data, and the
    // library (1.15) makes that canvas whatever the size box said: a few
    // bytes could ask for gigabytes. A real one is as large as its size box;
    // a coded picture may be larger by its last coding blocks (up to 128).
    heif_context_set_maximum_image_size_limit(c.ctx, std::max(ispeW, ispeH) + 256);

    PictureColour colour;
    // A four-character code from the file, compared as a number.
    const auto profile = static_cast<std::uint32_t>(heif_image_handle_get_color_profile_type(c.handle));
    if (profile == static_cast<std::uint32_t>(heif_color_profile_type_prof) ||
        profile == static_cast<std::uint32_t>(heif_color_profile_type_rICC)) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(c.handle);
        colour.icc.resize(size);
        if (size == 0 || heif_image_handle_get_raw_color_profile(c.handle, colour.icc.data()).code != heif_error_Ok)
            colour.icc.clear();
    }
    if (colour.icc.empty() && heif_image_handle_get_nclx_color_profile(c.handle, &c.nclx).code == heif_error_Ok &&
        c.nclx) {
        colour.coded = true;
        colour.numbers = FromNclx(*c.nclx);
    }

    const bool alpha = heif_image_handle_has_alpha_channel(c.handle) != 0;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(c.handle);
    const bool deep = bits > 8 || (colour.coded && colour.numbers.Hdr());
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    c.options->ignore_transformations = 0;
    c.options->convert_hdr_to_8bit = 0;
    c.options->start_progress = StartProgress;
    c.options->on_progress = OnProgress;
    c.options->end_progress = EndProgress;
    c.options->progress_user_data = &reader;
    // dav1d, libheif's first choice for AV1 (1.15), leaks the data of a
    // frame it refuses and prints its complaint on stderr; libaom does neither.
    if (avif) c.options->decoder_id = "aom";
    check(heif_decode_image(c.handle, &c.image, heif_colorspace_RGB, chroma, c.options));
    if (reader.cancelled) throw PictureCancelled();

    // The numbers may be in the coded stream only (AV1's sequence header).
    if (colour.icc.empty() && !colour.coded) {
        heif_color_profile_nclx* n = nullptr;
        if (heif_image_get_nclx_color_profile(c.image, &n).code == heif_error_Ok && n) {
            colour.coded = true;
            colour.numbers = FromNclx(*n);
        }
        heif_nclx_color_profile_free(n);
    }

    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(c.image, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(c.image, heif_channel_interleaved);
    const int h = heif_image_get_height(c.image, heif_channel_interleaved);
    if (!plane || stride <= 0) FailUnreadable(in, "HEIF: no pixels decoded");
    CheckSize(w, h, in.source);
    const int depth = deep ? heif_image_get_bits_per_pixel_range(c.image, heif_channel_interleaved) : 8;
    if (depth < 8 || depth > 16) FailUnreadable(in, "HEIF: unexpected sample depth");
    const int channels = alpha ? 4 : 3;
    if (stride < w * channels * (deep ? 2 : 1)) FailUnreadable(in, "HEIF: unexpected row layout");

    Bitmap24 bmp;
    try {
        const DeepRows rows(channels, deep ? (1 << depth) - 1 : 255, colour);
        bmp.SetSizeForOverwrite(w, h);
        std::vector<float> work;
        // 16-bit words are read in place: the plane's rows start aligned.
        for (int y = 0; y < h; ++y) rows.ToBgr(plane + std::size_t{static_cast<unsigned>(stride)} * y, bmp.ScanLine(y), w, work);
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(w, h);
    }
    return bmp;
}

} // namespace decode
