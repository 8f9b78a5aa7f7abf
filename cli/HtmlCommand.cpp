/*
 * Prints the HTML image tag for a GIF. The options fill a THtmlImageTag, the file is loaded only
 * to read its logical screen size and check that it loads, and BuildHtmlCode turns the tag into
 * the text written to stdout.
 */
#include "app/HtmlCode.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "gif/GIFImage.h"

#include <filesystem>
#include <iostream>

namespace cli {

int RunHtml(const std::vector<std::string>& args)
{
    app::THtmlImageTag tag;
    // The editor's dialog starts its border field at 0.
    tag.Border = "0";
    std::vector<std::string> files;
    TOptionParser options(
        "Usage: loopcraft-cli html FILE.gif [--link URL] [--hint TEXT] [--border N]\n",
        "Prints the HTML image tag that embeds FILE.gif, as the editor's HTML code dialog builds\n"
        "it: src is the file name without its folder, then the height and width of the\n"
        "animation, the hint as alt and the border (0 unless given; an empty text leaves the\n"
        "attribute out). With --link the tag is wrapped in a link to URL. The file name is\n"
        "percent-encoded as a URL path segment (all but letters, digits and -._~), and in every\n"
        "attribute & \" < > are written as &amp; &quot; &lt; &gt;; texts are otherwise as given.\n"
        "Exit codes: 0 printed, 1 FILE.gif could not be loaded (the error on stderr), 2 usage error.\n");
    // text(target) makes a callback that stores the value exactly as given and returns an empty
    // string for success. It binds target by reference, and the tag outlives Parse.
    const auto text = [](std::string& target) {
        return [&target](const std::string& value) {
            target = value;
            return std::string();
        };
    };
    options.Value("--link", "a URL", text(tag.Link));
    options.Value("--hint", "a text", text(tag.Hint));
    options.Value("--border", "a text", text(tag.Border));
    options.Operands(1, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;

    gif::TGIFImage document;
    if (!LoadDocument(files[0], document, nullptr))
        return ExitFailed;
    // Only the last path component is kept: "pics/a b.gif" becomes "a b.gif".
    tag.FileName = std::filesystem::path(files[0]).filename().string();
    tag.Width = document.Width();
    tag.Height = document.Height();
    std::cout << app::BuildHtmlCode(tag) << "\n";
    return ExitOk;
}

} // namespace cli
