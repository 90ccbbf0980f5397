/*
 * Writes an image as an uncompressed 24-bit BMP: both headers, then the rows from the last to the
 * first, packed to three bytes per pixel. One row buffer serves the whole image, and a short write
 * ends the loop and becomes the error text.
 */
#include "tools/host/Screenshot.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace qlumen::host {

bool writeBmp(const std::string& path, const Pixels& image, std::string& error) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets a
    // stride of 16.
    const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) & ~std::size_t{3};
    const std::size_t pixelBytes = stride * static_cast<std::size_t>(image.height);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixelBytes);
    header.biSize = sizeof header;
    header.biWidth = image.width;
    header.biHeight = image.height;  // bottom-up, as readers expect
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(pixelBytes);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) {
        error = "cannot write '" + path + "'";
        return false;
    }
    // Zeroed once; the pixel loop does not touch the padding at the end, so it stays zero in each
    // row.
    std::vector<std::uint8_t> row(stride, 0);
    bool written =
        std::fwrite(&file, sizeof file, 1, out.get()) == 1 && std::fwrite(&header, sizeof header, 1, out.get()) == 1;
    for (int y = image.height - 1; written && y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t rgb = image.at(x, y);
            row[3 * x] = static_cast<std::uint8_t>(rgb);            // blue
            row[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);   // green
            row[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);  // red
        }
        written = std::fwrite(row.data(), 1, stride, out.get()) == stride;
    }
    // fclose flushes buffered data and can fail after successful writes, so its result counts too.
    // release keeps the unique_ptr from closing the file again; after a failed write it is not
    // reached, and the unique_ptr does the closing.
    if (!written || std::fclose(out.release()) != 0) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace qlumen::host
