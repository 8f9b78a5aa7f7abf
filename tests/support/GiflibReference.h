// giflib as the reference decoder: what a long-established reader makes of a
// file, to compare the library's frames with, pixel for pixel.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Decodes the file at `path` with giflib. On success returns the colour
// indices of every image in file order, each width * height of them, row by
// row from the top (interlaced images are already put in display order).
// Returns nullopt when giflib reports an error, with its text in *error when
// `error` is not null.
std::optional<std::vector<std::vector<uint8_t>>> GiflibDecode(const std::string& path,
                                                              std::string* error);

}  // namespace testsupport
