/*
 * Implements TOptionParser. Commands register flags, valued options and operand counts as TOption
 * records that hold callbacks. Parse walks the arguments once and calls each callback as its
 * option appears, so a repeated option runs its callback again: a later value overrides an earlier
 * one, and a callback may count how often it was given. Parse prints the help or a usage error
 * itself and only hands back the exit code. ParseIndex and ParseFrameList turn text into frame
 * indices.
 */
#include "cli/Options.h"
#include "cli/Commands.h"
#include "gif/GIFTypes.h"

#include <algorithm>
#include <charconv>
#include <iostream>

namespace cli {

std::string Alternatives(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

TOptionParser::TOptionParser(std::string usage, std::string help) : FUsage(std::move(usage)), FHelp(std::move(help)) {}

void TOptionParser::Flag(const std::string& name, std::function<void()> apply)
{
    // Find returns the first record with a matching name, so a name registered twice leaves the
    // later registration unreachable.
    FOptions.push_back({name, false, {}, std::move(apply), {}});
}

void TOptionParser::Flag(const std::string& name, bool& target, bool value)
{
    // target is captured by reference and must still exist when Parse runs.
    Flag(name, [&target, value] { target = value; });
}

void TOptionParser::Value(const std::string& name, const std::string& expects,
                          std::function<std::string(const std::string&)> apply)
{
    FOptions.push_back({name, true, expects, {}, std::move(apply)});
}

void TOptionParser::Number(const std::string& name, int lowest, int highest, int& target)
{
    const std::string range = "a number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    Value(name, range, [name, range, lowest, highest, &target](const std::string& value) {
        int number = 0;
        const char* end = value.data() + value.size();
        // from_chars accepts a leading minus sign but no plus sign or spaces. The rest != end test
        // rejects trailing text such as "12x", and a number too large for int is reported as an
        // error. With the range 1 to 100, a value of "0" gives "NAME must be a number from 1 to
        // 100, not '0'".
        const auto [rest, error] = std::from_chars(value.data(), end, number);
        if (error != std::errc() || rest != end || number < lowest || number > highest)
            return name + " must be " + range + ", not '" + value + "'";
        target = number;
        return std::string();
    });
}

void TOptionParser::Operands(std::size_t count, std::vector<std::string>& operands)
{
    FOperandCount = count;
    // Only a pointer is kept, so the vector must outlive Parse.
    FOperands = &operands;
}

void TOptionParser::OperandsFrom(std::size_t count, std::vector<std::string>& operands)
{
    Operands(count, operands);
    FMoreOperands = true;
}

const TOptionParser::TOption* TOptionParser::Find(const std::string& name) const
{
    for (const TOption& option : FOptions)
        if (option.Name == name)
            return &option;
    return nullptr;
}

int TOptionParser::UsageError(const std::string& message) const
{
    if (!message.empty())
        std::cerr << "loopcraft-cli: " << message << "\n";
    std::cerr << FUsage;
    return ExitUsage;
}

std::optional<int> TOptionParser::Parse(const std::vector<std::string>& args)
{
    // This first pass lets --help or -h anywhere before "--" win over every other error, including
    // an unknown option given before it. After "--" they count as operands.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            std::cout << FUsage << FHelp;
            return ExitOk;
        } else if (arg == "--") {
            break;
        }
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only words starting with "--" are options. "-h" is handled only by the pass above, and
        // any other single-dash word, such as "-", is an operand.
        if (optionsEnded || arg.compare(0, 2, "--") != 0) {
            operands.push_back(arg);
            continue;
        }
        // The name ends at the first '=', so a value may itself contain '=': in "--x=a=b" the
        // value is "a=b".
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const TOption* option = Find(name);
        if (option == nullptr)
            return UsageError("unknown option '" + name + "'");
        if (!option->TakesValue) {
            if (equals != std::string::npos)
                return UsageError(name + " takes no value");
            option->ApplyFlag();
            continue;
        }
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return UsageError(name + " needs a value: " + option->Expects);
        if (const std::string complaint = option->ApplyValue(value); !complaint.empty())
            return UsageError(complaint);
    }
    // Counts are checked only after every option has been applied. A wrong count, such as three
    // operands where two are required, prints only the usage lines, with no message.
    if (operands.size() < FOperandCount || (!FMoreOperands && operands.size() > FOperandCount))
        return UsageError("");
    // The operands are stored only when the whole parse has succeeded.
    if (FOperands != nullptr)
        *FOperands = std::move(operands);
    return std::nullopt;
}

bool ParseIndex(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // A leading minus parses, but the result is then rejected by value >= 0. Trailing characters
    // are rejected by rest == end.
    return !text.empty() && error == std::errc() && rest == end && value >= 0;
}

std::string ParseFrameList(const std::string& value, std::vector<int>& frames)
{
    const std::string complaint = "--frames must list frame indices and ranges such as 0,2,5-9, not '" + value + "'";
    std::vector<std::pair<int, int>> ranges;
    std::string_view rest = value;
    while (true) {
        const std::size_t comma = rest.find(',');
        // With no comma left, substr takes the rest of the text. An empty part, as in "1,,2" or a
        // trailing comma, fails ParseIndex and gives the complaint.
        const std::string_view part = rest.substr(0, comma);
        const std::size_t dash = part.find('-');
        int first = 0;
        int last = 0;
        if (dash == std::string_view::npos) {
            if (!ParseIndex(part, first))
                return complaint;
            last = first;
        } else if (!ParseIndex(part.substr(0, dash), first) || !ParseIndex(part.substr(dash + 1), last) || last < first) {
            return complaint;
        }
        // Since first <= last, checking last is enough to keep both ends within gif::MaxFrames.
        if (last > gif::MaxFrames)
            return "--frames: there is no frame " + std::to_string(last) + " in any GIF file Loopcraft reads";
        ranges.emplace_back(first, last);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    // Sorting by first and then starting each range past the last index already listed merges
    // overlaps. For "5-9,0,2,7", the sorted ranges (0,0),(2,2),(5,9),(7,7) give 0,2,5,6,7,8,9, and
    // (7,7) adds nothing because it would start at 10.
    std::sort(ranges.begin(), ranges.end());
    frames.clear();
    for (const auto& [first, last] : ranges)
        for (int index = frames.empty() ? first : std::max(first, frames.back() + 1); index <= last; ++index)
            frames.push_back(index);
    return {};
}

} // namespace cli
