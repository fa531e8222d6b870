/*
 * Decodes a JPEG held in memory to RGBA rows with libjpeg-turbo. setjmp and longjmp turn the
 * library's fatal errors into a false result.
 */
#include "host/vh_jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

struct jpeg_failure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// The library calls this on a fatal error. It jumps back to the setjmp in vh_jpeg_decode, which
// destroys the decompressor and answers false; jpeg_quiet drops the warnings.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<jpeg_failure*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}

}  // namespace

bool vh_jpeg_decode(const uint8_t* data, size_t size, const std::function<uint8_t*(const vh_jpeg_header&)>& pixels) {
    jpeg_decompress_struct info;
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpeg_fail;
    failure.mgr.emit_message = jpeg_quiet;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    vh_jpeg_header header;
    header.width = info.image_width;
    header.height = info.image_height;
    uint8_t* out = pixels(header);
    if (!out) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;  // alpha 255
    jpeg_start_decompress(&info);
    // Unscaled, the output has the header's size.
    if (info.output_width != header.width || info.output_height != header.height || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        // Rows are packed: row y starts at y * width * 4 bytes, so a 3-pixel-wide image puts its
        // second row at byte 12.
        JSAMPROW row = out + size_t(info.output_scanline) * header.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
