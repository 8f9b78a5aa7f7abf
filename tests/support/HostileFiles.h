// Picture files made to get out of the decoder they are handed to, and a watch that tells
// whether one did: started a program, opened a file it was not given, connected somewhere or
// left a temporary file behind.
#pragma once

#include "support/GifBuilder.h"

#include <string>
#include <vector>

namespace testsupport {

// A WordPerfect graphic (level 1) with a PostScript record holding payload. Decoders read such
// a record back as a picture of whatever type its first bytes suggest.
ByteVector WpgWithPostScriptRecord(const std::string& payload);

// A WordPerfect graphic of 4 x 2 pixels on a palette of red, blue and white: rows red red blue
// blue, and red white blue blue.
ByteVector WpgBitmap();

// PostScript that never ends: a 76-byte loop keeps an interpreter busy for good.
std::string LoopingPostScript();

// An SVG drawing that embeds the picture file privateFile and the picture at url.
std::string SvgEmbedding(const std::string& privateFile, const std::string& url);

// While it lives, the process (and every program it starts) sees:
// - first on PATH, stand-ins for the programs a decoder may start (Ghostscript, the SVG
//   renderers, converters, downloaders), each recording that it ran;
// - TMPDIR naming an empty folder of its own;
// and the watch keeps a private file that nobody should open, and a local port that nobody
// should connect to. The environment is put back when it goes.
class TEscapeWatch {
public:
    TEscapeWatch();
    ~TEscapeWatch();
    TEscapeWatch(const TEscapeWatch&) = delete;
    TEscapeWatch& operator=(const TEscapeWatch&) = delete;

    const std::string& PrivateFile() const { return FPrivateFile; }
    // http://127.0.0.1:PORT/picture.png, on the port the watch listens on.
    std::string Url() const;

    // The stand-ins that ran, by name, in the order they ran.
    std::vector<std::string> ProgramsRun() const;
    // Whether the private file was opened since the watch began.
    bool PrivateFileOpened();
    // Whether anything connected to the port.
    bool ConnectionMade();
    // What is in the temporary folder.
    std::vector<std::string> TemporaryFilesLeft() const;

private:
    std::string FFolder;
    std::string FPrivateFile;
    std::string FOldPath;
    std::string FOldTmpdir;
    bool FHadPath = false;
    bool FHadTmpdir = false;
    int FInotify = -1;
    int FListener = -1;
    int FPort = 0;
};

} // namespace testsupport
