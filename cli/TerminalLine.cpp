/*
 * Keeps one status line on stderr that each call redraws. FShown is fixed at construction from
 * whether stderr is a terminal, and FDrawn records whether something is on screen, so Clear erases
 * only a line that Show really drew.
 */
#include "cli/TerminalLine.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace cli {

TTerminalLine::TTerminalLine() : FShown(isatty(STDERR_FILENO) == 1) {}

void TTerminalLine::Show(const std::string& text)
{
    if (!FShown)
        return;
    std::cerr << "\r\033[K" << text << std::flush;
    FDrawn = true;
}

void TTerminalLine::ShowSeconds(const std::string& what, std::int64_t done, std::int64_t total)
{
    const auto seconds = [](std::int64_t centis) {
        char text[32];
        // Splits hundredths into whole seconds and a two-digit remainder: 150 becomes "1.50" and 5
        // becomes "0.05".
        std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(centis / 100),
                      static_cast<long long>(centis % 100));
        return std::string(text);
    };
    Show(what + ": " + seconds(done) + (total > 0 ? " of " + seconds(total) : std::string()) + " s");
}

void TTerminalLine::Clear()
{
    if (FShown && FDrawn)
        std::cerr << "\r\033[K" << std::flush;
    FDrawn = false;
}

} // namespace cli
