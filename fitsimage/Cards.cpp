/*
 * Reads one keyword's value from a header of 80-character cards by scanning the cards in order;
 * the first card whose blank-padded name matches and is followed by "= " decides the result, as a
 * quoted string or as plain text cut at its comment.
 */
#include "fitsimage/Cards.h"

#include <algorithm>

namespace fitsimage {

std::string CardValue(const std::string &cards, const std::string &key)
{
    // A trailing piece shorter than ten characters, too short for a name and "= ", is never read.
    for (std::size_t at = 0; at + 10 <= cards.size(); at += 80) {
        std::string name = cards.substr(at, 8);
        name.erase(name.find_last_not_of(' ') + 1);
        if (name != key || cards.compare(at + 8, 2, "= ") != 0)
            continue;
        const std::string card = cards.substr(at + 10, std::min<std::size_t>(70, cards.size() - at - 10));
        std::size_t i = card.find_first_not_of(' ');
        if (i == std::string::npos)
            return "";
        if (card[i] == '\'') {
            std::string value;
            for (++i; i < card.size(); ++i) {
                if (card[i] == '\'') {
                    // A doubled quote reads as one, so 'it''s' gives it's.
                    if (i + 1 < card.size() && card[i + 1] == '\'') {
                        value += '\'';
                        ++i;
                        continue;
                    }
                    break;
                }
                value += card[i];
            }
            value.erase(value.find_last_not_of(' ') + 1);
            return value;
        }
        // With no slash, find gives npos and the rest of the card is taken.
        std::string value = card.substr(i, card.find('/', i) - i);
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    }
    return "";
}

} // namespace fitsimage
