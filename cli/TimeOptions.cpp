/*
 * Parses the timing options. Each parser returns an empty string on success or the complaint, and
 * writes target only when the value is accepted.
 */
#include "cli/TimeOptions.h"

#include "app/FrameTiming.h"

#include <charconv>
#include <cmath>

namespace cli {

std::string ParseSeconds(const std::string& name, const std::string& value, double& target)
{
    double seconds = 0;
    const char* end = value.data() + value.size();
    // The fixed format refuses exponent forms. Checking rest against end rejects trailing text
    // such as "5s", and "-1" parses but fails the sign test.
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

} // namespace cli
