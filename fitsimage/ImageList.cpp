/*
 * Lists a file's image HDUs by having the child reader return them as text in its header, one line
 * per HDU: number, BITPIX, axis count, that many axis lengths, then the name after one blank.
 */
#include "fitsimage/ImageList.h"

#include "fitsimage/FitsApart.h"

#include <algorithm>
#include <sstream>

namespace fitsimage {

bool ListImagesApart(const std::string &path, std::vector<ImageHdu> &list, std::string &reason)
{
    ApartRequest request;
    request.listImages = true;
    ApartResult result = ReadImageApart(path, request);
    // Cleared before the result is checked, so a failure leaves the list empty.
    list.clear();
    if (result.kind != ApartResult::Plain) {
        reason = result.reason;
        return false;
    }
    std::istringstream lines(result.info.header);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        ImageHdu image;
        std::size_t naxis = 0;
        words >> image.hdu >> image.bitpix >> naxis;
        // The cap keeps a malformed count from sizing a huge vector.
        image.axes.resize(std::min<std::size_t>(naxis, 999));
        for (long long &axis : image.axes)
            words >> axis;
        words.get(); // the blank before the name
        std::getline(words, image.extname);
        // Running out of text (eof, as with an empty name) is accepted; any other failed read
        // rejects the whole list.
        if (!words && !words.eof()) {
            reason = "the list of the file's images could not be taken over";
            return false;
        }
        list.push_back(std::move(image));
    }
    return true;
}

} // namespace fitsimage
