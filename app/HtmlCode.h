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

// The tag, height before width. A file name may hold anything a folder allows (quotes, spaces,
// '#', '<'), so it goes into src as a URL path segment: every byte but letters, digits and
// "-._~" percent-encoded. Every attribute value (src, alt, border, href) then has its '&', '"',
// '<' and '>' written as character references, so that no text can end its attribute or the tag.
std::string BuildHtmlCode(const THtmlImageTag& tag);

} // namespace app
