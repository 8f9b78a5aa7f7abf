#pragma once
// A line of progress on stderr, redrawn in place while a long command works; shown only when
// stderr is a terminal, so that scripts and logs see nothing of it.
#include <cstdint>
#include <string>

namespace cli {

class TTerminalLine {
public:
    TTerminalLine();
    ~TTerminalLine() { Clear(); }
    TTerminalLine(const TTerminalLine&) = delete;
    TTerminalLine& operator=(const TTerminalLine&) = delete;

    // Replaces the line with text.
    void Show(const std::string& text);
    // "what: 1.50 of 60.00 s", for done of total hundredths of a second (total 0: not known).
    void ShowSeconds(const std::string& what, std::int64_t done, std::int64_t total);
    // Takes the line away, before a message or at the end.
    void Clear();

private:
    bool FShown;
    bool FDrawn = false;
};

} // namespace cli
