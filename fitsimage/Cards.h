// Values of a header's cards (80 characters each, as Info::header holds
// them), for the few keywords the program reads itself.
#pragma once

#include <string>

namespace fitsimage {

// The value of the first `key` card: a string value without its quotes
// (doubled quotes read as one, trailing blanks dropped), any other value as
// written before its comment; empty when the header has no such card.
std::string CardValue(const std::string &cards, const std::string &key);

} // namespace fitsimage
