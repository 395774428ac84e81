/*
 * Turns rendered GIF and PNG files back into plain pixel arrays and judges text cells in them
 * against the glyphs of the VGA font. Decoding and judging meet in Image: decode_gif stores a full
 * picture for each frame, decode_png stores one, and cell_shows reads either through at().
 * shows_banner_picture walks the whole screen and hands each cell to cell_shows. The font and the
 * colour table are built on first use and then shared for the rest of the run. A wrong pixel is
 * not thrown but comes back as a failed AssertionResult naming the cell.
 */
#include "decoded.h"

#include "facts.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace kaflo_test {
namespace {

constexpr unsigned char first_line_graphics = 0xC0;
constexpr unsigned char last_line_graphics = 0xDF;
constexpr int glyph_columns = 8;
// The glyphs start right after these bytes: a two-byte magic, a mode byte and the glyph height.
constexpr std::size_t psf1_header = 4;

// Lets unique_ptr close the GIF on the throwing paths of decode_gif as well as the normal one.
// giflib wants a place for a close error, which is dropped here.
struct CloseGif {
    void operator()(GifFileType *g) const {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};

} // namespace

std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    // Room for seven characters and the terminating zero, as in #AA5500.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return os << buf;
}

const std::vector<Rgb> &vga_palette() {
    // The index is a bit set: 1 adds blue, 2 green, 4 red, and 8 raises all three channels by
    // 0x55. So 12 (8 + 4) is FF5555. Colour 6 breaks the pattern: its green is 0x55 and not 0xAA,
    // which makes it brown.
    static const std::vector<Rgb> p = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    };
    return p;
}

int Gif::total_cs() const {
    int t = 0;
    for (const GifFrame &f : frames) {
        t += f.delay_cs;
    }
    return t;
}

Gif decode_gif(const std::string &path) {
    int error = 0;
    std::unique_ptr<GifFileType, CloseGif> g(DGifOpenFileName(path.c_str(), &error));
    if (!g) {
        throw std::runtime_error(path + ": " + GifErrorString(error));
    }
    // Reads the whole file into memory, so that the images and their extension blocks can be
    // walked below. A failure here is reported in g->Error; the local error was filled by the open
    // only.
    if (DGifSlurp(g.get()) != GIF_OK) {
        throw std::runtime_error(path + ": " + GifErrorString(g->Error));
    }
    Gif out;
    out.width = g->SWidth;
    out.height = g->SHeight;
    if (g->SColorMap == nullptr) {
        throw std::runtime_error(path + ": no global palette");
    }
    for (int i = 0; i < g->SColorMap->ColorCount; ++i) {
        const GifColorType c = g->SColorMap->Colors[i];
        out.palette.push_back({c.Red, c.Green, c.Blue});
    }
    // One canvas serves all frames. It starts in the background colour, and each frame draws over
    // what the earlier ones left.
    Image canvas{out.width, out.height,
                 std::vector<Rgb>(static_cast<std::size_t>(out.width) * out.height,
                                  out.palette.at(static_cast<std::size_t>(g->SBackGroundColor)))};
    for (int i = 0; i < g->ImageCount; ++i) {
        const SavedImage &s = g->SavedImages[i];
        for (int e = 0; e + 1 < s.ExtensionBlockCount; ++e) {
            const ExtensionBlock &app = s.ExtensionBlocks[e];
            const ExtensionBlock &data = s.ExtensionBlocks[e + 1];
            // The loop count spans two neighbouring blocks: the application name, then three data
            // bytes, a 1 and the count with its low byte first. Bytes 0x2C 0x01 give 300. Without
            // such a pair loop stays empty, which a test can tell from a stored 0.
            if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
                std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 &&
                data.Bytes[0] == 1) {
                out.loop = data.Bytes[1] | data.Bytes[2] << 8;
            }
        }
        GifFrame f;
        GraphicsControlBlock gcb{};
        // A frame without a graphics control block keeps the defaults: no delay, and transparent
        // -1, which no pixel index can equal.
        if (DGifSavedExtensionToGCB(g.get(), i, &gcb) == GIF_OK) {
            f.delay_cs = gcb.DelayTime;
            f.disposal = gcb.DisposalMode;
            f.transparent = gcb.TransparentColor;
        }
        f.left = s.ImageDesc.Left;
        f.top = s.ImageDesc.Top;
        f.width = s.ImageDesc.Width;
        f.height = s.ImageDesc.Height;
        if (s.ImageDesc.ColorMap != nullptr) {
            out.has_local_palettes = true;
        }
        // Has to come before the drawing: the canvas is indexed unchecked, and a frame too wide
        // would spill into the next row.
        if (f.left + f.width > out.width || f.top + f.height > out.height) {
            throw std::runtime_error(path + ": a frame outside the picture");
        }
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const int index = s.RasterBits[y * f.width + x];
                if (index != f.transparent) {
                    canvas.pixels[static_cast<std::size_t>(f.top + y) * out.width + f.left + x] =
                        out.palette.at(static_cast<std::size_t>(index));
                }
            }
        }
        // Copied, not moved, because the next frame goes on drawing on the same canvas.
        f.image = canvas;
        out.frames.push_back(std::move(f));
    }
    return out;
}

Png decode_png(const std::string &path) {
    Png out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw std::runtime_error(path + ": " + image.message);
    }
    // Asks for 8-bit RGB whatever the file stores, so a palette image arrives expanded to three
    // bytes a pixel. That hides the stored depth and colour type, hence the second reading below.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        throw std::runtime_error(path + ": " + image.message);
    }
    out.image.width = static_cast<int>(image.width);
    out.image.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out.image.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    }

    // The header and palette as stored, with the low-level reader.
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a non-zero value, which skips the block
    // and goes on to free both structs.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f.get());
        png_read_info(png, info);
        out.bit_depth = png_get_bit_depth(png, info);
        out.colour_type = png_get_color_type(png, info);
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) != 0) {
            for (int i = 0; i < count; ++i) {
                out.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

const VgaFont &vga_font() {
    static const VgaFont font = [] {
        VgaFont v;
        std::unique_ptr<gzFile_s, int (*)(gzFile)> f(gzopen(vga_font_path, "rb"), gzclose);
        if (!f) {
            throw std::runtime_error(std::string(vga_font_path) + ": cannot be read");
        }
        // Large enough for any height the header byte can hold: 4 + 255 * 256 is 65284 of the
        // 65536 bytes.
        std::vector<std::uint8_t> bytes(1 << 16);
        const int n = gzread(f.get(), bytes.data(), static_cast<unsigned>(bytes.size()));
        // gzread gives -1 on an error, so the header size is cast to int; compared as unsigned, -1
        // would pass as a huge length.
        if (n < static_cast<int>(psf1_header) || bytes[0] != 0x36 || bytes[1] != 0x04) {
            throw std::runtime_error(std::string(vga_font_path) + ": not a PSF1 font");
        }
        v.height = bytes[3];
        const std::size_t size = static_cast<std::size_t>(v.height) * 256;
        if (static_cast<std::size_t>(n) < psf1_header + size) {
            throw std::runtime_error(std::string(vga_font_path) + ": truncated");
        }
        v.glyphs.assign(bytes.begin() + psf1_header, bytes.begin() + psf1_header + size);
        return v;
    }();
    return font;
}

testing::AssertionResult cell_shows(const Image &img, CellShape shape, int row, int col,
                                    unsigned char b, Rgb fg, Rgb bg) {
    const VgaFont &font = vga_font();
    const int w = shape.dots * shape.scale;
    const int h = font.height * shape.scale;
    const std::span<const std::uint8_t> glyph = font.glyph(b);
    const bool line_graphics = b >= first_line_graphics && b <= last_line_graphics;
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const int gx = px / shape.scale;
            const std::uint8_t bits = glyph[static_cast<std::size_t>(py / shape.scale)];
            // With 9 dots at scale 2 a cell is 18 pixels wide: px 14 and 15 give gx 7, the glyph's
            // lowest bit, and px 16 and 17 give gx 8, the extra column. In 8-dot cells gx stops at
            // 7.
            const bool on = gx < glyph_columns ? ((bits >> (glyph_columns - 1 - gx)) & 1) != 0
                                               : line_graphics && (bits & 1) != 0;
            const Rgb want = on ? fg : bg;
            const Rgb got = img.at(col * w + px, row * h + py);
            if (got != want) {
                std::ostringstream os;
                os << "cell (" << row << ", " << col << ") for byte 0x" << std::hex << int{b}
                   << std::dec << ": pixel (" << px << ", " << py << ") is " << got << ", not "
                   << want;
                return testing::AssertionFailure() << os.str();
            }
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult shows_banner_picture(const Image &img) {
    const std::vector<std::string> &rows = banner_rows();
    for (int r = 0; r < screen_rows; ++r) {
        const std::string text = static_cast<std::size_t>(r) < rows.size() ? rows[r] : "";
        for (int c = 0; c < screen_cols; ++c) {
            // Cells past the end of a row, or below the last one, must show a space. The cast
            // keeps bytes from 0x80 up from turning negative where char is signed.
            const auto b = static_cast<unsigned char>(
                static_cast<std::size_t>(c) < text.size() ? text[c] : ' ');
            testing::AssertionResult cell = cell_shows(img, {}, r, c, b, vga_white, vga_black);
            if (!cell) {
                return cell;
            }
        }
    }
    return testing::AssertionSuccess();
}

} // namespace kaflo_test
