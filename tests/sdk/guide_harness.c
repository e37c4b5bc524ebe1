/* Runs the guide's code (compiled in front of this file): loads the module
 * from this program's folder, describes and loads SAMPLE.xwd, saves a small
 * picture at 32 and 8 bits to OUT.xwd and loads each back.
 *   harness SAMPLE.xwd OUT.xwd; exit 0 when every step holds, else the step. */
#include <stdio.h>

static int loadBack(const char *name, uint32_t bpp, Decoded *d, uint8_t *pixels) {
    XwdfImageInfo image;
    if (describeFile(name, &image) != XWDF_RESULT_OK || image.bitsPerPixel != bpp) return 0;
    d->width = image.width, d->bitsPerPixel = image.bitsPerPixel, d->pixels = pixels;
    return loadFile(name, d) == XWDF_RESULT_OK && d->rows == image.height;
}

int main(int argc, char **argv) {
    static Decoded d;
    static uint8_t pixels[1 << 22];
    uint8_t rgb[5 * 3 * 3];
    Picture picture;
    XwdfImageInfo image;
    uint32_t i;
    if (argc != 3) return 10;
    if (!openModule()) return 11;
    if (describeFile(argv[1], &image) != XWDF_RESULT_OK) return 12;
    if ((uint64_t)image.width * image.height * 4 > sizeof pixels) return 13;
    d.width = image.width, d.bitsPerPixel = image.bitsPerPixel, d.pixels = pixels;
    if (loadFile(argv[1], &d) != XWDF_RESULT_OK || d.rows != image.height) return 14;
    for (i = 0; i < sizeof rgb; ++i) rgb[i] = (uint8_t)(i * 37 + 11);
    picture.width = 5, picture.height = 3, picture.rgb = rgb;
    if (saveFile(argv[2], &picture, XWDF_FORMAT_X11, 32) != XWDF_RESULT_OK) return 15;
    if (!loadBack(argv[2], 32, &d, pixels)) return 16;
    for (i = 0; i < 15; ++i)
        if (pixels[4 * i] != rgb[3 * i + 2] || pixels[4 * i + 1] != rgb[3 * i + 1] ||
            pixels[4 * i + 2] != rgb[3 * i] || pixels[4 * i + 3] != 0)
            return 17;
    if (saveFile(argv[2], &picture, XWDF_FORMAT_X10, 8) != XWDF_RESULT_OK) return 18;
    if (!loadBack(argv[2], 8, &d, pixels) || d.colors != 256) return 19;
    for (i = 0; i < 15; ++i) /* each pixel's gray level, through the palette */
        if (d.palette[pixels[i]][1] != (rgb[3 * i] * 299u + rgb[3 * i + 1] * 587u +
                                        rgb[3 * i + 2] * 114u) / 1000u)
            return 20;
    if (saveFile(argv[2], &picture, 0, 32) != XWDF_RESULT_BAD_ARGUMENT) return 21;
    puts("the guide's code ran");
    return 0;
}
