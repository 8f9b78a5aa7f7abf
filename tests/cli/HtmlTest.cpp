// loopcraft-cli html: the image tag for a GIF file on standard output.
#include "CliFixture.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

namespace {

using testsupport::GifBuilder;

class CliHtml : public CliFixture {
protected:
    // A 120 x 60 animation of one frame, as spin.gif in a folder of its own.
    std::string Spin()
    {
        // FailuresAndUsage calls Spin as well; create_directories does not fail when the folder
        // already exists.
        std::filesystem::create_directories(FDir / "site");
        // The screen is 120 x 60 but its only image is 1 x 1, so the tag's height and width come
        // from the screen.
        const auto bytes = GifBuilder()
                               .Screen(120, 60)
                               .GlobalTable(testsupport::Greys(2))
                               .Image(0, 0, 1, 1, {0})
                               .Trailer()
                               .Bytes();
        return Write("site/spin.gif", bytes).string();
    }
};

// Options change only the attributes: a default border of 0, alt from --hint, an anchor from a
// non-empty --link, no border for an empty --border and any other border text copied; & " < >
// become entities.
TEST_F(CliHtml, PrintsTheTagWithTheFileNameOnlyHeightFirst)
{
    const std::string file = Spin();
    struct Case {
        std::string options;
        std::string out;
    } cases[] = {
        {"", R"(<img src="spin.gif" height="60" width="120" border="0">)"},
        {"--link 'http://example.org/a?b=1&c=\"2\"' --hint 'A \"spinner\" <b>' --border 0",
         R"(<a href="http://example.org/a?b=1&amp;c=&quot;2&quot;"><img src="spin.gif" height="60" width="120" alt="A &quot;spinner&quot; &lt;b&gt;" border="0"></a>)"},
        {"--border= --hint=x", R"(<img src="spin.gif" height="60" width="120" alt="x">)"},
        {"--border abc --link ''", R"(<img src="spin.gif" height="60" width="120" border="abc">)"},
    };
    for (const Case& c : cases) {
        // Options follow the file name here, so the command takes them after FILE.gif too.
        const CliRun run = Cli("html " + file + " " + c.options);
        EXPECT_EQ(run.exitCode, 0) << c.options << run.err;
        EXPECT_EQ(run.out, c.out + "\n") << c.options;
    }
}

// A file name goes into src as a URL path segment, so that no name can end the attribute; the
// editor's dialog gives the same bytes (HtmlCodeTest).
TEST_F(CliHtml, TheFileNameIsPercentEncoded)
{
    const auto bytes =
        GifBuilder().Screen(2, 3).GlobalTable(testsupport::Greys(2)).Image(0, 0, 1, 1, {0}).Trailer().Bytes();
    const struct {
        std::string name;
        std::string src;
    } cases[] = {
        {"x\" onerror=\"alert(1)<b>.gif", "x%22%20onerror%3D%22alert%281%29%3Cb%3E.gif"},
        {"caf\xc3\xa9 & co #1.gif", "caf%C3%A9%20%26%20co%20%231.gif"},
        {"a-b_c.d~e.gif", "a-b_c.d~e.gif"},
    };
    // Letters, digits and - _ . ~ stay as they are; every other byte becomes % and two upper-case
    // hex digits, so é gives its two UTF-8 bytes %C3%A9.
    for (const auto& c : cases) {
        const std::filesystem::path file = Write(c.name, bytes);
        // The single quotes keep a name's spaces, ampersand and double quotes in one argument.
        const CliRun run = Cli("html -- '" + file.string() + "'");
        EXPECT_EQ(run.exitCode, 0) << c.name << run.err;
        EXPECT_EQ(run.out, "<img src=\"" + c.src + "\" height=\"3\" width=\"2\" border=\"0\">\n") << c.name;
    }
}

// Exit 1 when the file cannot be read, with nothing on standard output; exit 2 for usage errors; 0
// for --help.
TEST_F(CliHtml, FailuresAndUsage)
{
    const CliRun missing = Cli("html " + (FDir / "none.gif").string());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_NE(missing.err.find("none.gif"), std::string::npos);

    EXPECT_EQ(Cli("html").exitCode, 2);
    // --width is no html option, so the usage error comes even though the file is readable.
    EXPECT_EQ(Cli("html " + Spin() + " --width 3").exitCode, 2);
    const CliRun help = Cli("html --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: loopcraft-cli html FILE.gif"), std::string::npos);
}

} // namespace
