#pragma once
// The HTML image tag that embeds an animation in a web page, optionally wrapped in a link. The
// HTML code dialog and `loopcraft-cli html` build it with this one rule.
#include <string>

namespace app {

struct THtmlImageTag {
    std::string FileName; // the src value: the file name without its folder, empty when never saved
    int Width = 0;
    int Height = 0;
    std::string Link;   // wraps the tag in a link element when not empty
    std::string Hint;   // the alt attribute when not empty
    std::string Border; // the border attribute when not empty
};

// Every text goes in exactly as typed, unescaped: the user writes the attribute values, and
// what the page needs is theirs to decide. Height comes before width.
std::string BuildHtmlCode(const THtmlImageTag& tag);

} // namespace app
