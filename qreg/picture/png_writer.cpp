// PNG picture of a register's probabilities through libpng: the layout and
// the pixel colours come from png_layout.cpp, the palette and the colour rule
// from the FIG writer. Rows are produced and handed to libpng one at a time,
// so memory stays small whatever the register and the picture.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/io/output_file.hpp"
#include "qreg/picture/internal/fig_format.hpp"
#include "qreg/picture/internal/png_layout.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "qreg/picture/png_picture.hpp"

namespace qreg {

bool pngPicturesBuilt() {
    return true;
}

namespace {

/// zlib level and strategy of the image data: level 1 with run-length
/// matches only, which suits rows of palette indices (long runs of one
/// colour); on the maps measured it gives smaller files than level 1's
/// default strategy, at a fraction of the default level's time.
constexpr int compressionLevel = 1;
constexpr int compressionStrategy = Z_RLE;

/// What the libpng callbacks need: the file, and why a write stopped.
struct PngSink {
    OutputFile* file = nullptr;
    std::exception_ptr failure;  ///< the OutputFile's exception, when it threw
    char message[256] = "";      ///< libpng's own error text otherwise
};

// libpng reports an error by calling the error callback, which must not
// return: it longjmps back to the setjmp in encodePicture. No C++ exception
// ever passes through libpng's frames, and no frame with a destructor lies
// between the setjmp and the longjmp.

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void writePngData(png_structp png, png_bytep data, std::size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        sink->file->write(data, length);
    } catch (...) {
        sink->failure = std::current_exception();
        failed = true;
    }
    if (failed) png_error(png, "write failed");
}

void flushPngData(png_structp) {}

/// The colours of a picture: the FIG palette by colour number (a number
/// defined twice takes its last definition, as a FIG reader keeps it) and
/// black for the frame. Up to 255 palette steps fit a PNG palette (index =
/// colour number - 32, black last); more are written as RGB.
struct PictureColours {
    std::vector<png_color> rgb;  ///< by colour number - 32, then black
    bool indexed = true;
    int black() const { return static_cast<int>(rgb.size()) - 1; }
};

PictureColours pictureColours(int steps) {
    PictureColours colours;
    colours.rgb.assign(static_cast<std::size_t>(steps) + 1, png_color{0, 0, 0});
    for (const detail::PaletteColour& colour : detail::paletteColours(steps)) {
        const int step = colour.number - detail::firstPaletteColour;
        if (step < 0 || step >= steps) continue;
        colours.rgb[static_cast<std::size_t>(step)] =
            png_color{static_cast<png_byte>(colour.red), static_cast<png_byte>(colour.green),
                      static_cast<png_byte>(colour.blue)};
    }
    colours.indexed = colours.rgb.size() <= PNG_MAX_PALETTE_LENGTH;
    return colours;
}

/// Sets pixel x of a row to colour entry `entry`.
inline void setPixel(std::vector<png_byte>& line, const PictureColours& colours, std::size_t x,
                     int entry) {
    if (colours.indexed) {
        line[x] = static_cast<png_byte>(entry);
        return;
    }
    const png_color& c = colours.rgb[static_cast<std::size_t>(entry)];
    line[3 * x] = c.red;
    line[3 * x + 1] = c.green;
    line[3 * x + 2] = c.blue;
}

/// The whole picture through libpng; false after a libpng error (the sink
/// says why).
bool encodePicture(png_structp png, png_infop info, const detail::PngLayout& layout,
                   const PictureColours& colours, detail::PngPixelRows& pixels,
                   std::vector<png_byte>& line) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width()),
                 static_cast<png_uint_32>(layout.height()), 8,
                 colours.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colours.indexed) {
        png_set_PLTE(png, info, colours.rgb.data(), static_cast<int>(colours.rgb.size()));
    }
    // Palette rows gain nothing from the prediction filters.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, colours.indexed ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_set_compression_level(png, compressionLevel);
    png_set_compression_strategy(png, compressionStrategy);
    png_write_info(png, info);

    const std::size_t width = static_cast<std::size_t>(layout.width());
    for (std::size_t x = 0; x < width; ++x)
        setPixel(line, colours, x, colours.black());
    png_write_row(png, line.data());  // the frame's top edge
    for (int y = 0; y < layout.mapHeight; ++y) {
        const std::vector<std::uint16_t>& row = pixels.row(y);
        for (std::size_t x = 0; x < row.size(); ++x)
            setPixel(line, colours, x + 1, row[x] - detail::firstPaletteColour);
        png_write_row(png, line.data());
    }
    for (std::size_t x = 0; x < width; ++x)
        setPixel(line, colours, x, colours.black());
    png_write_row(png, line.data());  // the bottom edge
    png_write_end(png, info);
    return true;
}

/// Destroys libpng's structures however writePng ends.
struct PngWriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteStructs() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

namespace {

/// The picture of the grid whose row r starts at cells + r * rowStride, laid
/// out as `layout`, in the colours of `scale`.
void writePngFile(const std::string& path, const Complex* cells, std::size_t rowStride,
                  const detail::PngLayout& layout, const detail::ColourScale& scale) {
    const PictureColours colours = pictureColours(paletteSize);
    detail::PngPixelRows pixels(cells, layout, scale, rowStride);
    std::vector<png_byte> line(static_cast<std::size_t>(layout.width()) *
                               (colours.indexed ? 1 : 3));

    OutputFile file(path, OutputFile::Mode::binary);
    PngSink sink;
    sink.file = &file;
    PngWriteStructs structs;
    structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
    if (structs.png != nullptr) structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) throw std::bad_alloc();
    png_set_write_fn(structs.png, &sink, writePngData, flushPngData);
    if (!encodePicture(structs.png, structs.info, layout, colours, pixels, line)) {
        if (sink.failure) std::rethrow_exception(sink.failure);
        throw FileError("cannot write <" + path + ">: " + sink.message);
    }
    file.close();
}

}  // namespace

void QuantumRegister::writePng(const std::string& path, int width) const {
    // Everything that can be refused is checked before the file is created.
    const detail::PngLayout layout = detail::pngLayout(qubits, viewRowQubits(*this), width);
    const detail::ColourScale scale = detail::pictureColourScale(amp, size);
    writePngFile(path, amp, static_cast<std::size_t>(layout.columns), layout, scale);
}

void writePngWindow(const QuantumRegister& reg, const std::string& path, int width,
                    const GridWindow& window) {
    requireGridWindow(reg, window);
    const detail::PngLayout layout = detail::pngLayoutOfCells(window.rows, window.columns, width);
    const detail::ColourScale scale = detail::pictureColourScale(reg.amp, reg.size);
    const std::size_t columns = std::size_t{1} << (reg.qubits - viewRowQubits(reg));
    const Complex* first = reg.amp + static_cast<std::size_t>(window.firstRow) * columns +
                           static_cast<std::size_t>(window.firstColumn);
    writePngFile(path, first, columns, layout, scale);
}

}  // namespace qreg
