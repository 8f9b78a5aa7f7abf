#include "cli/Options.h"
#include "cli/Commands.h"
#include "app/FrameTiming.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace cli {

std::string Alternatives(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

std::string ParseSeconds(const std::string& name, const std::string& value, double& target)
{
    double seconds = 0;
    const char* end = value.data() + value.size();
    const auto [rest, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
    if (value.empty() || error != std::errc() || rest != end || !std::isfinite(seconds) || seconds < 0)
        return name + " must be a number of seconds, 0 or more, not '" + value + "'";
    target = seconds;
    return {};
}

std::string ParseFrameRate(const std::string& name, const std::string& value, int highestCentis, int& target)
{
    const auto centis = app::DelayFromSeconds(value);
    if (!centis || *centis < 1 || *centis > highestCentis)
        return name + " must be a number of frames a second from 0.01 to " + std::to_string(highestCentis / 100) +
               ", not '" + value + "'";
    target = *centis;
    return {};
}

TOptionParser::TOptionParser(std::string usage, std::string help) : FUsage(std::move(usage)), FHelp(std::move(help)) {}

void TOptionParser::Flag(const std::string& name, std::function<void()> apply)
{
    FOptions.push_back({name, false, {}, std::move(apply), {}});
}

void TOptionParser::Flag(const std::string& name, bool& target, bool value)
{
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
        if (optionsEnded || arg.compare(0, 2, "--") != 0) {
            operands.push_back(arg);
            continue;
        }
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
    if (operands.size() < FOperandCount || (!FMoreOperands && operands.size() > FOperandCount))
        return UsageError("");
    if (FOperands != nullptr)
        *FOperands = std::move(operands);
    return std::nullopt;
}

} // namespace cli
