// The image HDUs of a file, listed in the child process that reads files
// (FitsApart.h).
#pragma once

#include "fitsimage/FitsImage.h"

#include <string>
#include <vector>

namespace fitsimage {

// The image HDUs of a file (File::ListImages), listed apart; false with the
// reason in words when the file cannot be read.
bool ListImagesApart(const std::string &path, std::vector<ImageHdu> &list, std::string &reason);

} // namespace fitsimage
