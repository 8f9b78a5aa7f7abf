#pragma once
// Seconds and frame rates as the commands that read videos or record the screen take them. Apart
// from Options.h: a rate is read as a delay is, by the app layer's rule, which only
// loopcraft-cli-app links.
#include <string>

namespace cli {

// A number of seconds, 0 or more, decimals allowed, into target: an empty text, or the complaint
// about option name's value.
std::string ParseSeconds(const std::string& name, const std::string& value, double& target);
// Frames a second from 0.01 to highestCentis hundredths, written as a delay is (digits with at most
// one decimal point, to hundredths), into target in hundredths: an empty text, or the complaint.
std::string ParseFrameRate(const std::string& name, const std::string& value, int highestCentis, int& target);

} // namespace cli
