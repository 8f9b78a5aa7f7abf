// giflib's side of bench/decode-cli.sh: reads a whole file with DGifSlurp, as `loopcraft-cli
// info` reads it with our library, and prints the frame count.
#include <gif_lib.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: giflib-slurp FILE\n");
        return 2;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[1], &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "giflib-slurp: %s\n", GifErrorString(error));
        return 1;
    }
    const bool ok = DGifSlurp(gif) == GIF_OK;
    if (ok)
        std::printf("Frames: %d\n", gif->ImageCount);
    else
        std::fprintf(stderr, "giflib-slurp: %s\n", GifErrorString(gif->Error));
    DGifCloseFile(gif, &error);
    return ok ? 0 : 1;
}
