#pragma once
// The one parser of loopcraft-cli's command lines. A command declares its usage, its help, its
// options and how many operands it takes; Parse then handles --help, unknown options, missing
// or bad values and a wrong count of operands the same way for every command.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

class TOptionParser {
public:
    // usage: the "Usage: ..." line(s), printed after every usage error; help: what --help
    // prints after them.
    TOptionParser(std::string usage, std::string help);

    // An option without a value; apply runs each time it is given.
    void Flag(const std::string& name, std::function<void()> apply);
    // Sets target to value when given.
    void Flag(const std::string& name, bool& target, bool value = true);

    // An option with a value ("--name VALUE" or "--name=VALUE"). apply returns an empty text to
    // accept it, or the complaint shown as a usage error. expects names the values in the
    // message about a missing one.
    void Value(const std::string& name, const std::string& expects,
               std::function<std::string(const std::string&)> apply);

    // A value that is one of a few names, each standing for a T. what names the option's
    // subject in messages ("unknown encoder 'zip'").
    template <class T>
    void Choice(const std::string& name, const std::string& what,
                std::vector<std::pair<std::string, T>> choices, T& target);

    // A whole number from lowest to highest.
    void Number(const std::string& name, int lowest, int highest, int& target);

    // The command takes exactly count operands (file names), given in order into operands.
    void Operands(std::size_t count, std::vector<std::string>& operands);
    // The command takes count operands or more.
    void OperandsFrom(std::size_t count, std::vector<std::string>& operands);

    // Parses args (the words after the command's name). Returns no value when the command
    // should run; otherwise the exit code, the help or the usage error already printed.
    std::optional<int> Parse(const std::vector<std::string>& args);

private:
    struct TOption {
        std::string Name;
        bool TakesValue = false;
        std::string Expects;
        std::function<void()> ApplyFlag;
        std::function<std::string(const std::string&)> ApplyValue;
    };

    const TOption* Find(const std::string& name) const;
    int UsageError(const std::string& message) const;

    std::string FUsage;
    std::string FHelp;
    std::vector<TOption> FOptions;
    std::size_t FOperandCount = 0;
    bool FMoreOperands = false;
    std::vector<std::string>* FOperands = nullptr;
};

// "a, b or c".
std::string Alternatives(const std::vector<std::string>& names);

// A whole number of at least 0, all of text.
bool ParseIndex(std::string_view text, int& value);
// "0,2,5-9": frame indices and inclusive ranges, as a sorted list without repeats. The ranges
// are joined before the list is made, so that it holds each frame once, and no index past the
// most frames a document holds is taken: however many ranges are given, the list stays within
// gif::MaxFrames + 1 entries. Empty when accepted, else the complaint (a usage error).
std::string ParseFrameList(const std::string& value, std::vector<int>& frames);

template <class T>
void TOptionParser::Choice(const std::string& name, const std::string& what,
                           std::vector<std::pair<std::string, T>> choices, T& target)
{
    std::vector<std::string> names;
    for (const auto& choice : choices)
        names.push_back(choice.first);
    const std::string alternatives = Alternatives(names);
    Value(name, alternatives, [what, alternatives, choices = std::move(choices), &target](const std::string& value) {
        for (const auto& [key, meaning] : choices)
            if (key == value) {
                target = meaning;
                return std::string();
            }
        return "unknown " + what + " '" + value + "': use " + alternatives;
    });
}

} // namespace cli
