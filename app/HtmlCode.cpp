#include "app/HtmlCode.h"

namespace app {

std::string BuildHtmlCode(const THtmlImageTag& tag)
{
    const std::string alt = tag.Hint.empty() ? std::string() : " alt=\"" + tag.Hint + "\"";
    const std::string border = tag.Border.empty() ? std::string() : " border=\"" + tag.Border + "\"";
    std::string code = "<img src=\"" + tag.FileName + "\" height=\"" + std::to_string(tag.Height) + "\" width=\"" +
                       std::to_string(tag.Width) + "\"" + alt + border + ">";
    if (!tag.Link.empty())
        code = "<a href=\"" + tag.Link + "\">" + code + "</a>";
    return code;
}

} // namespace app
