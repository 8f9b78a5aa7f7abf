/*
 * Builds the HTML code for an image tag: PercentEncoded turns the file name into a URL path
 * segment, Attribute writes each name="value" pair with its markup characters escaped, and
 * BuildHtmlCode assembles the img element and optionally wraps it in a link.
 */
#include "app/HtmlCode.h"

namespace app {

namespace {

std::string PercentEncoded(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Taken as unsigned so that a byte above 127 gives hex digits 8 to F rather than a
        // negative index; a space (0x20) becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

// name="value" with the value's markup characters as character references.
std::string Attribute(const char* name, const std::string& value)
{
    std::string text = std::string(" ") + name + "=\"";
    for (const char c : value) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '"': text += "&quot;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        default: text += c; break;
        }
    }
    return text + '"';
}

} // namespace

std::string BuildHtmlCode(const THtmlImageTag& tag)
{
    // src, height and width are always written; alt and border follow only when given.
    std::string code = "<img" + Attribute("src", PercentEncoded(tag.FileName)) +
                       Attribute("height", std::to_string(tag.Height)) + Attribute("width", std::to_string(tag.Width));
    if (!tag.Hint.empty())
        code += Attribute("alt", tag.Hint);
    if (!tag.Border.empty())
        code += Attribute("border", tag.Border);
    code += ">";
    if (!tag.Link.empty())
        code = "<a" + Attribute("href", tag.Link) + ">" + code + "</a>";
    return code;
}

} // namespace app
